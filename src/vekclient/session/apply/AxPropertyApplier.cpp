/*
 * Applies stored connection settings to the Remote Desktop ActiveX control. attach takes the
 * control's interfaces and asks the client for its advanced, secured, transport and shell
 * settings. apply or applyKey then finds a setting's registration item and stored text, and
 * applyToGroup routes that text by the item's interface index. The text goes to one per-interface
 * table, whose entries convert it to an integer, unsigned, boolean or BSTR and call the matching
 * put_ method. The product's own drive and device lists are the exception: they walk the control's
 * collections instead. Applying needs attached interfaces and settings, else E_POINTER. release
 * drops every pointer.
 */
#include "session/apply/AxPropertyApplier.h"

#include "session/apply/ArgumentBstr.h"

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"

namespace {

// COM's true is VARIANT_TRUE (all bits set); a control that compares with it would take 1 as false.
VARIANT_BOOL variantBool(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// One group's table: a property name and the setter it calls. A null setter marks a name the group
// recognises without setting anything (failure, nothing logged).
template <class I>
struct PropertySetter {
    // Compared exactly with the requested property name. The first match wins, so a later entry
    // with the same name would never be reached.
    const char* name;
    // Null for a name the group accepts but never sets. Such a name returns E_FAIL before the
    // target is even checked.
    HRESULT (*set)(I* target, const QString& text);
};

// Each macro builds one table entry: N is the setting name and M the suffix of the put_ method. A
// text the helpers cannot parse is sent as 0.
#define VEK_INT(I, N, M) {N, [](I* t, const QString& s) { return t->put_##M(AxPropertyApplier::toInteger(s)); }}
// The text is parsed as unsigned, then narrowed to UINT for setters taking that type. A negative
// text such as "-1" fails to parse and sends 0.
#define VEK_UINT(I, N, M) \
    {N, [](I* t, const QString& s) { return t->put_##M(static_cast<UINT>(AxPropertyApplier::toUnsigned(s))); }}
// Passed as the parsed ULONG unchanged, for setters whose parameter is a ULONG.
#define VEK_ULONG(I, N, M) {N, [](I* t, const QString& s) { return t->put_##M(AxPropertyApplier::toUnsigned(s)); }}
// Any text but "0" turns the property on, and it is sent as VARIANT_TRUE.
#define VEK_BOOL(I, N, M) \
    {N, [](I* t, const QString& s) { return t->put_##M(variantBool(AxPropertyApplier::toBoolean(s))); }}
// The BSTR lives only for the put_ call. Whether it is wiped afterwards depends on the setting
// name N through isSecretProperty, the same test the log uses to mask values.
#define VEK_STR(I, N, M) \
    {N, [](I* t, const QString& s) { \
         ArgumentBstr b(s, AxPropertyApplier::isSecretProperty(QStringLiteral(N))); \
         return t->put_##M(b.get()); }}
// A name recognised by its group but never set. applyFromTable returns E_FAIL for it without
// logging "Not implemented".
#define VEK_NONE(N) {N, nullptr}

using Client = IMsRdpClient7;
// Properties of the main client interface. StartConnected goes through the integer conversion,
// while FullScreen goes through the boolean one.
const PropertySetter<Client> kClientSetters[] = {
    // "Server" comes first and is handled before the table (host and port).
    VEK_INT(Client, "DesktopWidth", DesktopWidth),
    VEK_INT(Client, "DesktopHeight", DesktopHeight),
    VEK_INT(Client, "ColorDepth", ColorDepth),
    VEK_STR(Client, "Domain", Domain),
    VEK_STR(Client, "UserName", UserName),
    VEK_STR(Client, "DisconnectedText", DisconnectedText),
    VEK_STR(Client, "ConnectingText", ConnectingText),
    VEK_STR(Client, "FullScreenTitle", FullScreenTitle),
    VEK_STR(Client, "ConnectedStatusText", ConnectedStatusText),
    VEK_INT(Client, "StartConnected", StartConnected),
    VEK_BOOL(Client, "FullScreen", FullScreen),
};

using Nsc = IMsRdpClientNonScriptable5;
// Non-scriptable properties. When attach got no such interface, every matched setter here returns
// E_POINTER, and so do the VEK drive and device lists.
const PropertySetter<Nsc> kNonScriptableSetters[] = {
    VEK_STR(Nsc, "ConnectionBarText", ConnectionBarText),
    VEK_BOOL(Nsc, "AllowCredentialSaving", AllowCredentialSaving),
    VEK_BOOL(Nsc, "AllowPromptingForCredentials", AllowPromptingForCredentials),
    VEK_BOOL(Nsc, "DisableConnectionBar", DisableConnectionBar),
    VEK_BOOL(Nsc, "UseMultiMon", UseMultimon),
    VEK_STR(Nsc, "ClearTextPassword", ClearTextPassword),
    VEK_BOOL(Nsc, "ShowRedirectionWarningDialog", ShowRedirectionWarningDialog),
    VEK_NONE("UIParentWindowHandle"),
    VEK_BOOL(Nsc, "PromptForCredentials", PromptForCredentials),
    VEK_BOOL(Nsc, "NegotiateSecurityLayer", NegotiateSecurityLayer),
    VEK_BOOL(Nsc, "EnableCredSspSupport", EnableCredSspSupport),
    VEK_BOOL(Nsc, "RedirectDynamicDrives", RedirectDynamicDrives),
    VEK_BOOL(Nsc, "RedirectDynamicDevices", RedirectDynamicDevices),
    VEK_BOOL(Nsc, "WarnAboutSendingCredentials", WarnAboutSendingCredentials),
    VEK_BOOL(Nsc, "WarnAboutClipboardRedirection", WarnAboutClipboardRedirection),
    {"RedirectionWarningType", [](Nsc* t, const QString& s) {
         // The parsed integer is cast directly to the enum, so the stored number is the enum's
         // numeric value. An unparsable text gives 0.
         return t->put_RedirectionWarningType(static_cast<RedirectionWarningType>(AxPropertyApplier::toInteger(s))); }},
    VEK_BOOL(Nsc, "MarkRdpSettingsSecure", MarkRdpSettingsSecure),
    VEK_NONE("PublisherCertificateChain"), // the session window passes the signer's chain itself
    VEK_BOOL(Nsc, "WarnAboutPrinterRedirection", WarnAboutPrinterRedirection),
    VEK_BOOL(Nsc, "PromptForCredsOnClient", PromptForCredsOnClient),
    VEK_BOOL(Nsc, "LaunchedViaClientShellInterface", LaunchedViaClientShellInterface),
    VEK_BOOL(Nsc, "TrustedZoneSite", TrustedZoneSite),
    VEK_BOOL(Nsc, "DisableRemoteAppCapsCheck", DisableRemoteAppCapsCheck),
    VEK_BOOL(Nsc, "WarnAboutDirectXRedirection", WarnAboutDirectXRedirection),
    VEK_STR(Nsc, "BinaryPassword", BinaryPassword),
    VEK_STR(Nsc, "BinarySalt", BinarySalt),
    VEK_STR(Nsc, "PortablePassword", PortablePassword),
    VEK_STR(Nsc, "PortableSalt", PortableSalt),
};

using Adv = IMsRdpClientAdvancedSettings7;
// Obtained in attach through get_AdvancedSettings8. ClearTextPassword is also in the
// non-scriptable table; which of the two is used depends on the item's interface index.
const PropertySetter<Adv> kAdvancedSetters[] = {
    // integer
    VEK_INT(Adv, "Compress", Compress), VEK_INT(Adv, "BitmapPeristence", BitmapPeristence),
    VEK_INT(Adv, "allowBackgroundInput", allowBackgroundInput), VEK_INT(Adv, "IconIndex", IconIndex),
    VEK_INT(Adv, "ContainerHandledFullScreen", ContainerHandledFullScreen),
    VEK_INT(Adv, "DisableRdpdr", DisableRdpdr), VEK_INT(Adv, "AcceleratorPassthrough", AcceleratorPassthrough),
    VEK_INT(Adv, "ShadowBitmap", ShadowBitmap), VEK_INT(Adv, "RDPPort", RDPPort),
    VEK_INT(Adv, "DisableCtrlAltDel", DisableCtrlAltDel), VEK_INT(Adv, "EnableWindowsKey", EnableWindowsKey),
    VEK_INT(Adv, "HotKeyFullScreen", HotKeyFullScreen), VEK_INT(Adv, "HotKeyCtrlEsc", HotKeyCtrlEsc),
    VEK_INT(Adv, "HotKeyAltEsc", HotKeyAltEsc), VEK_INT(Adv, "HotKeyAltTab", HotKeyAltTab),
    VEK_INT(Adv, "HotKeyAltShiftTab", HotKeyAltShiftTab), VEK_INT(Adv, "HotKeyAltSpace", HotKeyAltSpace),
    VEK_INT(Adv, "HotKeyCtrlAltDel", HotKeyCtrlAltDel), VEK_INT(Adv, "BitmapCacheSize", BitmapCacheSize),
    VEK_INT(Adv, "BitmapVirtualCacheSize", BitmapVirtualCacheSize),
    VEK_INT(Adv, "CachePersistenceActive", CachePersistenceActive),
    VEK_INT(Adv, "keepAliveInterval", keepAliveInterval), VEK_INT(Adv, "shutdownTimeout", shutdownTimeout),
    VEK_INT(Adv, "overallConnectionTimeout", overallConnectionTimeout),
    VEK_INT(Adv, "singleConnectionTimeout", singleConnectionTimeout),
    VEK_INT(Adv, "BitmapPersistence", BitmapPersistence), VEK_INT(Adv, "MinutesToIdleTimeout", MinutesToIdleTimeout),
    VEK_INT(Adv, "BitmapVirtualCache16BppSize", BitmapVirtualCache16BppSize),
    VEK_INT(Adv, "BitmapVirtualCache24BppSize", BitmapVirtualCache24BppSize),
    VEK_INT(Adv, "PerformanceFlags", PerformanceFlags), VEK_INT(Adv, "DoubleClickDetect", DoubleClickDetect),
    VEK_INT(Adv, "MaximizeShell", MaximizeShell), VEK_INT(Adv, "MaxReconnectAttempts", MaxReconnectAttempts),
    VEK_INT(Adv, "BitmapVirtualCache32BppSize", BitmapVirtualCache32BppSize),
    // unsigned
    VEK_UINT(Adv, "AuthenticationLevel", AuthenticationLevel),
    VEK_UINT(Adv, "AudioRedirectionMode", AudioRedirectionMode), VEK_UINT(Adv, "AudioQualityMode", AudioQualityMode),
    VEK_UINT(Adv, "NetworkConnectionType", NetworkConnectionType),
    VEK_ULONG(Adv, "SuperPanAccelerationFactor", SuperPanAccelerationFactor),
    VEK_UINT(Adv, "VideoPlaybackMode", VideoPlaybackMode),
    // boolean
    VEK_BOOL(Adv, "ConnectToServerConsole", ConnectToServerConsole), VEK_BOOL(Adv, "SmartSizing", SmartSizing),
    VEK_BOOL(Adv, "DisplayConnectionBar", DisplayConnectionBar), VEK_BOOL(Adv, "PinConnectionBar", PinConnectionBar),
    VEK_BOOL(Adv, "GrabFocusOnConnect", GrabFocusOnConnect), VEK_BOOL(Adv, "RedirectDrives", RedirectDrives),
    VEK_BOOL(Adv, "RedirectPrinters", RedirectPrinters), VEK_BOOL(Adv, "RedirectPorts", RedirectPorts),
    VEK_BOOL(Adv, "RedirectSmartCards", RedirectSmartCards), VEK_BOOL(Adv, "EnableAutoReconnect", EnableAutoReconnect),
    VEK_BOOL(Adv, "ConnectionBarShowMinimizeButton", ConnectionBarShowMinimizeButton),
    VEK_BOOL(Adv, "ConnectionBarShowRestoreButton", ConnectionBarShowRestoreButton),
    VEK_BOOL(Adv, "RedirectClipboard", RedirectClipboard),
    VEK_BOOL(Adv, "ConnectionBarShowPinButton", ConnectionBarShowPinButton),
    VEK_BOOL(Adv, "PublicMode", PublicMode), VEK_BOOL(Adv, "RedirectDevices", RedirectDevices),
    VEK_BOOL(Adv, "RedirectPOSDevices", RedirectPOSDevices),
    VEK_BOOL(Adv, "ConnectToAdministerServer", ConnectToAdministerServer),
    VEK_BOOL(Adv, "RelativeMouseMode", RelativeMouseMode),
    VEK_BOOL(Adv, "AudioCaptureRedirectionMode", AudioCaptureRedirectionMode),
    VEK_BOOL(Adv, "EnableSuperPan", EnableSuperPan), VEK_BOOL(Adv, "RedirectDirectX", RedirectDirectX),
    // string
    VEK_STR(Adv, "KeyBoardLayoutStr", KeyBoardLayoutStr), VEK_STR(Adv, "PluginDlls", PluginDlls),
    VEK_STR(Adv, "IconFile", IconFile), VEK_STR(Adv, "ClearTextPassword", ClearTextPassword),
    VEK_STR(Adv, "LoadBalanceInfo", LoadBalanceInfo),
    VEK_STR(Adv, "AuthenticationServiceClass", AuthenticationServiceClass), VEK_STR(Adv, "PCB", PCB),
};

using Sec = IMsRdpClientSecuredSettings2;
// Secured settings. FullScreen here sends 0 for "0" and 1 for any other text, not the VARIANT_TRUE
// of the main table's FullScreen entry.
const PropertySetter<Sec> kSecuredSetters[] = {
    {"FullScreen", [](Sec* t, const QString& s) { return t->put_FullScreen(s == QLatin1String("0") ? 0 : 1); }},
    VEK_INT(Sec, "KeyboardHookMode", KeyboardHookMode),
    VEK_STR(Sec, "StartProgram", StartProgram),
    VEK_STR(Sec, "WorkDir", WorkDir),
    VEK_INT(Sec, "AudioRedirectionMode", AudioRedirectionMode),
};

using She = IMsRdpClientShell;
// Obtained from the client through get_MsRdpClientShell. RdpFileContents passes the whole text as
// one BSTR.
const PropertySetter<She> kShellSetters[] = {
    VEK_BOOL(She, "PublicMode", PublicMode),
    VEK_STR(She, "RdpFileContents", RdpFileContents),
};

using Tra = IMsRdpClientTransportSettings3;
// Gateway settings. The numeric ones are ULONG, so a negative or non-numeric text sends 0.
const PropertySetter<Tra> kTransportSetters[] = {
    VEK_STR(Tra, "GatewayHostname", GatewayHostname),
    VEK_ULONG(Tra, "GatewayUsageMethod", GatewayUsageMethod),
    VEK_ULONG(Tra, "GatewayProfileUsageMethod", GatewayProfileUsageMethod),
    VEK_ULONG(Tra, "GatewayCredsSource", GatewayCredsSource),
    VEK_ULONG(Tra, "GatewayUserSelectedCredsSource", GatewayUserSelectedCredsSource),
    VEK_ULONG(Tra, "GatewayCredSharing", GatewayCredSharing),
    VEK_ULONG(Tra, "GatewayPreAuthRequirement", GatewayPreAuthRequirement),
    VEK_STR(Tra, "GatewayPreAuthServerAddr", GatewayPreAuthServerAddr),
    VEK_STR(Tra, "GatewaySupportUrl", GatewaySupportUrl),
    VEK_STR(Tra, "GatewayEncryptedOtpCookie", GatewayEncryptedOtpCookie),
    VEK_ULONG(Tra, "GatewayEncryptedOtpCookieSize", GatewayEncryptedOtpCookieSize),
    VEK_STR(Tra, "GatewayUsername", GatewayUsername),
    VEK_STR(Tra, "GatewayDomain", GatewayDomain),
    VEK_STR(Tra, "GatewayPassword", GatewayPassword),
};

using Rpr = ITSRemoteProgram2;
// Present only when attach received a remote-program interface; without one, RemoteProgramMode
// returns E_POINTER.
const PropertySetter<Rpr> kRemoteProgramSetters[] = {
    VEK_BOOL(Rpr, "RemoteProgramMode", RemoteProgramMode),
};

using Pri = IMsRdpPreferredRedirectionInfo;
// Present only when attach received this interface; without one, UseRedirectionServerName returns
// E_POINTER.
const PropertySetter<Pri> kPreferredRedirectionSetters[] = {
    VEK_BOOL(Pri, "UseRedirectionServerName", UseRedirectionServerName),
};

#undef VEK_INT
#undef VEK_UINT
#undef VEK_ULONG
#undef VEK_BOOL
#undef VEK_STR
#undef VEK_NONE

// Logs every attempt, whether or not a table knows the name. A value whose name isSecretProperty
// reports is shown as four asterisks, so that text never reaches the log.
void logApply(const char* tag, const QString& property, const QString& text)
{
    const QString shown = AxPropertyApplier::isSecretProperty(property) ? QStringLiteral("****") : text;
    qDebug() << LogActiveX << QStringLiteral("%1:%2=%3").arg(QLatin1String(tag), property, shown);
}

// Marks a name that no entry of the group's table matched.
void logNotImplemented(const QString& property) { qDebug() << LogActiveX << "Not implemented:" << property; }

// Logs, then finds the name (exactly, case-sensitively, in table order) and calls its setter.
template <class I, size_t N>
HRESULT applyFromTable(const char* tag, I* target, const PropertySetter<I> (&table)[N], const QString& property,
                       const QString& text)
{
    // Logged before the lookup, so an unknown name appears twice: once with its value, then as
    // "Not implemented".
    logApply(tag, property, text);
    for (const PropertySetter<I>& entry : table) {
        // Exact, case-sensitive comparison: "usemultimon" does not match "UseMultiMon".
        if (property != QLatin1String(entry.name))
            continue;
        // Checked before the target, so a name without a setter fails with E_FAIL even when the
        // interface is missing.
        if (!entry.set)
            return E_FAIL;
        // The name is known, but attach did not provide this group's interface.
        if (!target)
            return E_POINTER;
        // Returns the control's own HRESULT from the put_ call.
        return entry.set(target, text);
    }
    logNotImplemented(property);
    return E_FAIL;
}

} // namespace

// Drops whatever was held, then takes the given interfaces. From a non-null client it also
// requests the advanced, secured, transport and shell interfaces. Each request is tried even after
// an earlier one failed, and the first failing HRESULT is returned, or S_OK. With a null client
// those four are never requested.
HRESULT AxPropertyApplier::attach(IMsRdpClient7* client, IMsRdpClientNonScriptable5* nonScriptable,
                                  ITSRemoteProgram2* remoteProgram,
                                  IMsRdpPreferredRedirectionInfo* preferredRedirection)
{
    // Without this reset, attaching a null client after a real one would keep the old client's
    // derived interfaces.
    release();
    HRESULT first = S_OK;
    // Records only the first failure; later results never overwrite it.
    auto note = [&first](HRESULT hr) { if (FAILED(hr) && SUCCEEDED(first)) first = hr; };
    m_client = vekhost::ComPtr<IMsRdpClient7>(client);
    m_nonScriptable = vekhost::ComPtr<IMsRdpClientNonScriptable5>(nonScriptable);
    if (client) {
        note(client->get_AdvancedSettings8(m_advanced.Put()));
        note(client->get_SecuredSettings3(m_secured.Put()));
        note(client->get_TransportSettings3(m_transport.Put()));
    }
    m_remoteProgram = vekhost::ComPtr<ITSRemoteProgram2>(remoteProgram);
    if (client)
        note(client->get_MsRdpClientShell(m_shell.Put()));
    m_preferredRedirection = vekhost::ComPtr<IMsRdpPreferredRedirectionInfo>(preferredRedirection);
    return first;
}

// Resets in the reverse order of attach, so the derived interfaces go before the client they came
// from.
void AxPropertyApplier::release()
{
    m_preferredRedirection.Reset();
    m_shell.Reset();
    m_remoteProgram.Reset();
    m_transport.Reset();
    m_secured.Reset();
    m_advanced.Reset();
    m_nonScriptable.Reset();
    m_client.Reset();
}

// Finds the item by its setting name, then applies it through the item's value key. An unknown or
// unused setting returns S_OK, which callers cannot tell apart from a success.
HRESULT AxPropertyApplier::apply(const QString& property)
{
    if (!m_settings)
        return E_POINTER;
    const GovaConfig::RegistrationItem* item = m_settings->findByName(property);
    if (!item || item->hasFlags(GovaConfig::FlagUnused))
        return S_OK;
    return applyKey(property, item->valueKey());
}

// property names the control property to set, and key names the stored value to read. The two
// differ when a virtual item routes its value to another property.
HRESULT AxPropertyApplier::applyKey(const QString& property, const QString& key)
{
    if (!m_settings)
        return E_POINTER;
    // Unknown and unused items succeed silently, and so does an item with no stored value below.
    const GovaConfig::RegistrationItem* item = m_settings->findByValueKey(key);
    if (!item || item->hasFlags(GovaConfig::FlagUnused))
        return S_OK;
    // Only the group comes from the carrier; the text is still read under key. Example: if item K
    // is virtual and an item's value key equals P, P's interface index picks the group and K's
    // text is applied. With no carrier, K's own index is used.
    if (item->hasFlags(GovaConfig::FlagVirtual)) {
        // A virtual item stands for a property that another item carries for its interface.
        if (const GovaConfig::RegistrationItem* carrier = m_settings->findByValueKey(property))
            item = carrier;
    }
    const GovaConfig::Value* value = m_settings->findValue(key);
    if (!value)
        return S_OK;
    // The interface index of the item, or of its carrier, picks the group.
    return applyToGroup(item->interfaceIndex(), property, value->text);
}

// An interface index outside these nine cases is accepted with S_OK, and nothing is set.
HRESULT AxPropertyApplier::applyToGroup(int interfaceIndex, const QString& property, const QString& text)
{
    switch (interfaceIndex) {
    // Settings handled in code rather than through a table: the drive and device lists.
    case GovaConfig::InterfaceUnk: return applyOwn(property, text);
    case GovaConfig::InterfaceRdp: return applyClient(property, text);
    case GovaConfig::InterfaceRns: return applyNonScriptable(property, text);
    case GovaConfig::InterfaceAdv: return applyAdvanced(property, text);
    case GovaConfig::InterfaceSec: return applySecured(property, text);
    case GovaConfig::InterfaceShe: return applyShell(property, text);
    case GovaConfig::InterfaceTra: return applyTransport(property, text);
    case GovaConfig::InterfaceRpr: return applyRemoteProgram(property, text);
    case GovaConfig::InterfacePri: return applyPreferredRedirection(property, text);
    default: return S_OK; // the product's own settings never reach the control
    }
}

HRESULT AxPropertyApplier::applyOwn(const QString& property, const QString& text)
{
    logApply("VEK", property, text);
    if (property == QLatin1String("VEKRedirectDrives"))
        return redirectDrives(text);
    if (property == QLatin1String("VEKRedirectDevices"))
        return redirectDevices(text);
    // Any other own setting is logged, then fails with E_FAIL.
    return E_FAIL;
}

HRESULT AxPropertyApplier::applyClient(const QString& property, const QString& text)
{
    // Every name except Server goes through the client table. Server is split into host and port
    // below.
    if (property != QLatin1String("Server"))
        return applyFromTable("rdp", m_client.Get(), kClientSetters, property, text);
    logApply("rdp", property, text);
    if (!m_client)
        return E_POINTER;
    // Splits at the first colon: "host:3390" sets Server to "host" and RDPPort to 3390. Without a
    // colon only Server is set, and RDPPort keeps its earlier value.
    const int colon = text.indexOf(QLatin1Char(':'));
    ArgumentBstr server(colon < 0 ? text : text.left(colon), false);
    HRESULT hr = m_client->put_Server(server.get());
    // The port is set only after put_Server succeeded.
    if (FAILED(hr) || colon < 0)
        return hr;
    if (!m_advanced)
        return E_POINTER;
    // The port is set on the advanced interface. An empty or non-numeric part, as in "host:",
    // sends 0.
    return m_advanced->put_RDPPort(toInteger(text.mid(colon + 1)));
}

HRESULT AxPropertyApplier::applyNonScriptable(const QString& property, const QString& text)
{
    return applyFromTable("rns", m_nonScriptable.Get(), kNonScriptableSetters, property, text);
}

HRESULT AxPropertyApplier::applyAdvanced(const QString& property, const QString& text)
{
    return applyFromTable("adv", m_advanced.Get(), kAdvancedSetters, property, text);
}

HRESULT AxPropertyApplier::applySecured(const QString& property, const QString& text)
{
    return applyFromTable("sec", m_secured.Get(), kSecuredSetters, property, text);
}

HRESULT AxPropertyApplier::applyShell(const QString& property, const QString& text)
{
    return applyFromTable("she", m_shell.Get(), kShellSetters, property, text);
}

HRESULT AxPropertyApplier::applyTransport(const QString& property, const QString& text)
{
    return applyFromTable("tra", m_transport.Get(), kTransportSetters, property, text);
}

HRESULT AxPropertyApplier::applyRemoteProgram(const QString& property, const QString& text)
{
    return applyFromTable("rpr", m_remoteProgram.Get(), kRemoteProgramSetters, property, text);
}

HRESULT AxPropertyApplier::applyPreferredRedirection(const QString& property, const QString& text)
{
    return applyFromTable("pri", m_preferredRedirection.Get(), kPreferredRedirectionSetters, property, text);
}

// Parses in base 10 only: "42" gives 42 and "-5" gives -5. "42x", "0x10" and text outside the int
// range all give 0.
LONG AxPropertyApplier::toInteger(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// A negative text fails to parse, so "-1" gives 0, not 4294967295.
ULONG AxPropertyApplier::toUnsigned(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

// Only the exact text "0" is false; "", "false" and "00" all turn the property on.
bool AxPropertyApplier::toBoolean(const QString& text) { return text != QLatin1String("0"); }

// The one secrecy test behind both log masking and BSTR wiping, keyed by setting name.
bool AxPropertyApplier::isSecretProperty(const QString& property) { return GovaConfig::isSecretSetting(property); }

namespace {

// Whether a drive or device named name is redirected by the list text. An empty name is in no
// list (every text "contains" the empty text).
bool listNames(const QString& text, const QString& name)
{
    // A substring test: the text "C:;E:" names drives "C:" and "E:", and "*" names every item.
    return text == QLatin1String("*") || (!name.isEmpty() && text.contains(name, Qt::CaseSensitive));
}

// The drive or device collection walked: each item whose name (drive) or instance identifier
// (device) the list names is redirected, every other one not; an item that cannot be read is
// skipped. The dynamic switch is only ever turned on here, by its word in the list or by "*".
template <class Collection, class Item>
HRESULT redirectCollection(IMsRdpClientNonScriptable5* nonScriptable, const QString& text,
                           HRESULT (STDMETHODCALLTYPE IMsRdpClientNonScriptable3::*getCollection)(Collection**),
                           HRESULT (STDMETHODCALLTYPE Collection::*count)(ULONG*),
                           HRESULT (STDMETHODCALLTYPE Collection::*byIndex)(ULONG, Item**),
                           HRESULT (STDMETHODCALLTYPE Item::*name)(BSTR*), const char* dynamicWord,
                           HRESULT (STDMETHODCALLTYPE IMsRdpClientNonScriptable3::*putDynamic)(VARIANT_BOOL))
{
    // Needs the non-scriptable interface from attach; when it is missing, nothing is changed.
    if (!nonScriptable)
        return E_POINTER;
    vekhost::ComPtr<Collection> collection;
    HRESULT hr = (nonScriptable->*getCollection)(collection.Put());
    // A success that yields no collection is treated as E_FAIL.
    if (FAILED(hr) || !collection)
        return FAILED(hr) ? hr : E_FAIL;
    ULONG items = 0;
    // A failed count returns before any item is touched.
    if (FAILED(hr = (collection.Get()->*count)(&items)))
        return hr;
    for (ULONG i = 0; i < items; ++i) {
        vekhost::ComPtr<Item> item;
        // Items that cannot be fetched or named keep their current redirection state.
        if (FAILED((collection.Get()->*byIndex)(i, item.Put())) || !item)
            continue;
        BSTR text16 = nullptr;
        if (FAILED((item.Get()->*name)(&text16)))
            continue;
        // A null name becomes an empty string, which listNames never matches, so that item is
        // turned off unless the text is "*".
        const QString itemName =
            text16 ? QString::fromWCharArray(text16, static_cast<int>(SysStringLen(text16))) : QString();
        // The name was copied into itemName, so its BSTR is freed at once.
        SysFreeString(text16);
        // The result is not checked, so the walk goes on to the remaining items either way.
        item->put_RedirectionState(variantBool(listNames(text, itemName)));
    }
    // Example: "C:;DynamicDrives" redirects C:, turns every other drive off and sets the dynamic
    // switch. A text without the word leaves the switch as it was.
    if (text.contains(QLatin1String(dynamicWord), Qt::CaseSensitive) || text == QLatin1String("*")) {
        if (FAILED(hr = (nonScriptable->*putDynamic)(VARIANT_TRUE)))
            return hr;
    }
    return S_OK;
}

} // namespace

// Drives are matched by name against the list text, with "DynamicDrives" as the word for the
// dynamic switch.
HRESULT AxPropertyApplier::redirectDrives(const QString& text)
{
    return redirectCollection<IMsRdpDriveCollection, IMsRdpDrive>(
        m_nonScriptable.Get(), text, &IMsRdpClientNonScriptable3::get_DriveCollection,
        &IMsRdpDriveCollection::get_DriveCount, &IMsRdpDriveCollection::get_DriveByIndex, &IMsRdpDrive::get_Name,
        "DynamicDrives", &IMsRdpClientNonScriptable3::put_RedirectDynamicDrives);
}

// Devices are matched by instance identifier, not display name, with "DynamicDevices" as the word
// for the dynamic switch.
HRESULT AxPropertyApplier::redirectDevices(const QString& text)
{
    return redirectCollection<IMsRdpDeviceCollection, IMsRdpDevice>(
        m_nonScriptable.Get(), text, &IMsRdpClientNonScriptable3::get_DeviceCollection,
        &IMsRdpDeviceCollection::get_DeviceCount, &IMsRdpDeviceCollection::get_DeviceByIndex,
        &IMsRdpDevice::get_DeviceInstanceId, "DynamicDevices", &IMsRdpClientNonScriptable3::put_RedirectDynamicDevices);
}
