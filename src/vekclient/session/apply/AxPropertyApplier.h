#pragma once
// Turns connection settings into properties of the RDP control, one property at a time: finds the
// setting registered under the property's name, takes its stored text and calls the setter of the
// control interface that the setting's target interface selects, converting the text to the
// setter's type. Every call answers an HRESULT; nothing throws (MinGW has no COM error wrappers).
//
// Log lines (category ActiveX) read "<tag>:<property>=<text>"; the text of a password, salt or
// cookie property is logged as "****", and the BSTR that carried it to the control is wiped
// before it is freed.
#include "app/control/RdpControlInterfaces.h"
#include "session/apply/ArgumentBstr.h"
#include "app/com/ComPtr.h"

#include <QString>

namespace GovaConfig { class Items; }

class AxPropertyApplier {
public:
    AxPropertyApplier() = default;
    AxPropertyApplier(const AxPropertyApplier&) = delete;
    AxPropertyApplier& operator=(const AxPropertyApplier&) = delete;

    // The eight interfaces, in this order: client and nonScriptable as given; the client's
    // AdvancedSettings8, SecuredSettings3, TransportSettings3; remoteProgram as given; the client's
    // MsRdpClientShell; preferredRedirection as given. Each is held with a reference of its own
    // and released by release(); a pointer that cannot be had stays null and is skipped by every
    // user. S_OK, or the first failure of a getter (the others are still tried).
    HRESULT attach(IMsRdpClient7* client, IMsRdpClientNonScriptable5* nonScriptable,
                   ITSRemoteProgram2* remoteProgram, IMsRdpPreferredRedirectionInfo* preferredRedirection);
    // Releases the eight pointers in the reverse of their order.
    void release();

    void setSettings(GovaConfig::Items* settings) { m_settings = settings; }
    GovaConfig::Items* settings() const { return m_settings; }

    IMsRdpClient7* client() const { return m_client.Get(); }
    IMsRdpClientNonScriptable5* nonScriptable() const { return m_nonScriptable.Get(); }
    IMsRdpClientAdvancedSettings7* advanced() const { return m_advanced.Get(); }
    IMsRdpClientSecuredSettings2* secured() const { return m_secured.Get(); }
    IMsRdpClientTransportSettings3* transport() const { return m_transport.Get(); }
    ITSRemoteProgram2* remoteProgram() const { return m_remoteProgram.Get(); }
    IMsRdpClientShell* shell() const { return m_shell.Get(); }
    IMsRdpPreferredRedirectionInfo* preferredRedirection() const { return m_preferredRedirection.Get(); }

    // The setting registered under the name: nothing (S_OK) for none or an "unused" item, else
    // applyKey(property, the item's value key).
    HRESULT apply(const QString& property);
    // The stored value of the key (never a default or auto text) to the property, through the
    // group of the key's item (a virtual item gives way to the item whose file or value key is the
    // property). S_OK, nothing applied, for no item, an unused item, no stored value or the
    // product's own interface "vek".
    HRESULT applyKey(const QString& property, const QString& key);

    // The groups: log, find the property in the group's table, call its setter with the converted
    // text. E_FAIL ("Not implemented:" logged) for a name the group does not know; E_POINTER when
    // the group's interface is missing.
    HRESULT applyOwn(const QString& property, const QString& text);
    HRESULT applyClient(const QString& property, const QString& text);
    HRESULT applyNonScriptable(const QString& property, const QString& text);
    HRESULT applyAdvanced(const QString& property, const QString& text);
    HRESULT applySecured(const QString& property, const QString& text);
    HRESULT applyShell(const QString& property, const QString& text);
    HRESULT applyTransport(const QString& property, const QString& text);
    HRESULT applyRemoteProgram(const QString& property, const QString& text);
    HRESULT applyPreferredRedirection(const QString& property, const QString& text);
    // Dispatch by target interface index (0..9); 9 and unknown indexes apply nothing (S_OK).
    HRESULT applyToGroup(int interfaceIndex, const QString& property, const QString& text);

    // Conversions of a stored text to a setter's argument.
    static LONG toInteger(const QString& text);   // decimal 32-bit; no number gives 0
    static ULONG toUnsigned(const QString& text); // decimal unsigned 32-bit; none or out of range 0
    static bool toBoolean(const QString& text);   // false only for exactly "0"

    // True for the properties whose text is a secret (passwords, salts, cookies).
    static bool isSecretProperty(const QString& property);

private:
    HRESULT redirectDrives(const QString& text);
    HRESULT redirectDevices(const QString& text);

    vekhost::ComPtr<IMsRdpClient7> m_client;
    vekhost::ComPtr<IMsRdpClientNonScriptable5> m_nonScriptable;
    vekhost::ComPtr<IMsRdpClientAdvancedSettings7> m_advanced;
    vekhost::ComPtr<IMsRdpClientSecuredSettings2> m_secured;
    vekhost::ComPtr<IMsRdpClientTransportSettings3> m_transport;
    vekhost::ComPtr<ITSRemoteProgram2> m_remoteProgram;
    vekhost::ComPtr<IMsRdpClientShell> m_shell;
    vekhost::ComPtr<IMsRdpPreferredRedirectionInfo> m_preferredRedirection;
    GovaConfig::Items* m_settings = nullptr;
};
