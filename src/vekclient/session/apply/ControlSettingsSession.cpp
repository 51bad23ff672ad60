/*
 * Pushes one run's connection settings into the RDP control, and passes mode detection on to the
 * shared RemoteAppMode code. ApplyControlSettings walks a fixed sequence of numbered steps. Most
 * properties go through m_applier, which looks each one up in m_settings. A few go straight to an
 * interface pointer, with check() logging any failure so that every later step still runs. The
 * steps read the mode flags (m_ownSeamless, m_tsRemoteApp, m_tryingTsRemoteApp), so
 * DetectRemoteAppMode has to fill them first. Step 1 can still switch a TS RemoteApp run to the
 * own mode before the rest follow.
 */
#include "session/apply/ControlSettingsSession.h"

#include "app/credentials/CredentialStore.h"
#include "app/credentials/SavedCredentials.h"
#include "app/credentials/SecretText.h"
#include "session/apply/ArgumentBstr.h"
#include "app/credentials/WindowsSecurityDialogSubclass.h"
#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/util/Environment.h"
#include "app/util/Screens.h"
#include "app/util/TextFunctions.h"

#include <QStringList>

namespace {

// A direct call on a control interface: a failure is logged and the next step follows (nothing
// may unwind through the window procedure that runs this).
void check(HRESULT hr, const char* call)
{
    // FAILED tests only the sign bit, so success codes other than S_OK are not logged. The ulong
    // cast stops a failure from printing with a minus sign, and the value is zero-padded to eight
    // hex digits.
    if (FAILED(hr))
        qDebug() << LogActiveX << call << "failed:" << QStringLiteral("0x%1").arg(ulong(hr), 8, 16, QLatin1Char('0'));
}

// A setting's text as the steps read it: its stored, default or auto text; empty when it has none.
QString textOf(const GovaConfig::Items& settings, const QString& key)
{
    // A not-set marker from value() becomes an empty string, so callers can test isEmpty() or feed
    // the text to toInteger, which gives 0.
    const QString text = settings.value(key);
    return GovaConfig::isNotSet(text) ? QString() : text;
}

} // namespace

bool ControlSettingsSession::DetectRemoteAppMode(bool ownModeRequested)
{
    // With no settings nothing is decided and the flags keep their current values. Otherwise the
    // shared code gets this object as the state to fill and m_messages to register.
    if (!m_settings)
        return true;
    return ::DetectRemoteAppMode(*m_settings, ownModeRequested, this, &m_messages);
}

bool ControlSettingsSession::ApplyControlSettings()
{
    // No settings of this run means nothing is applied, yet the call still reports success.
    if (!m_settings)
        return true;
    GovaConfig::Items& settings = *m_settings;
    AxPropertyApplier& a = m_applier;
    // The applier reads every item and its stored text from these settings, so it must be pointed
    // at them before the first apply or applyKey.
    a.setSettings(m_settings);
    // Any of these may be null when attach could not obtain it; each direct call below tests its
    // pointer first.
    IMsRdpClient7* client = a.client();
    IMsRdpClientNonScriptable5* nonScriptable = a.nonScriptable();
    IMsRdpClientAdvancedSettings7* advanced = a.advanced();
    ITSRemoteProgram2* remoteProgram = a.remoteProgram();

    // 1. RemoteApp support of the control.
    if (m_tsRemoteApp) {
        VARIANT_BOOL installed = VARIANT_FALSE;
        IMsRdpClientShell* shell = a.shell();
        // A missing shell interface is handled like a failed getter: it counts as no RemoteApp
        // support.
        const HRESULT hr = shell ? shell->get_IsRemoteProgramClientInstalled(&installed) : E_POINTER;
        check(hr, "get_IsRemoteProgramClientInstalled()");
        // The revert clears both TS flags, switches to the own mode, registers the plug-in
        // messages and prepares the plug-in. It runs before the mode snapshot below, so every
        // later step follows the own mode.
        if (FAILED(hr) || installed == VARIANT_FALSE) {
            qDebug() << LogRemoteApp << "Client not supporting RemoteProgram - reverting to VEK RemoteApp";
            m_tsRemoteApp = false;
            m_tryingTsRemoteApp = false;
            m_ownSeamless = true;
            m_messages.registerAll();
            preparePluginForOwnMode();
        }
    }
    // Desktop means neither flag is set; later branches test own before ts.
    const bool own = m_ownSeamless;
    const bool ts = m_tsRemoteApp;
    const bool desktop = !own && !ts;

    // 2.-5. Server, user, domain, network level authentication.
    a.applyKey(QStringLiteral("Server"), QStringLiteral("full address"));
    WindowsSecurityDialogSubclass& dialogs = WindowsSecurityDialogSubclass::instance();
    CredentialStore* store = dialogs.store();
    // Only an AutoFill dialog mode with a store bypasses the stored username. Otherwise the
    // "username" item is applied as usual.
    if (dialogs.mode() == WindowsSecurityDialogSubclass::AutoFill && store) {
        // The relaunched client logs on as the user its parent captured; the plain name exists only
        // for this call.
        if (store->unprotectUserName() && client) {
            const wchar_t* name = store->userName();
            ArgumentBstr bstr(name, wcslen(name), true);
            check(client->put_UserName(bstr.get()), "put_UserName()");
        }
        // The plain name is cleared even when unprotecting failed or there was no client to
        // receive it.
        store->clear(CredentialStore::PlainUserName);
    } else {
        a.applyKey(QStringLiteral("UserName"), QStringLiteral("username"));
    }
    a.applyKey(QStringLiteral("Domain"), QStringLiteral("domain"));
    // If the connection stores nothing for enablecredsspsupport, network level authentication is
    // forced on with "1".
    if (settings.isSet(QStringLiteral("enablecredsspsupport")))
        a.apply(QStringLiteral("EnableCredSspSupport"));
    else
        a.applyNonScriptable(QStringLiteral("EnableCredSspSupport"), QStringLiteral("1"));

    // 6. Multi-monitor: TS RemoteApp on several screens always spans them, without changing what
    // the connection stores.
    const QString multimonKey = QStringLiteral("use multimon");
    // Example: stored "0" is overwritten with "1", applied, then "0" is written back. When nothing
    // was stored, the key is removed again, so the connection's settings end up unchanged.
    if (screenCount() > 1 && ts) {
        const bool wasStored = settings.isSet(multimonKey);
        const QString remembered = settings.value(multimonKey, true);
        settings.setValue(multimonKey, GovaConfig::TypeInteger, QStringLiteral("1"));
        a.apply(QStringLiteral("UseMultiMon"));
        if (wasStored)
            settings.setValue(multimonKey, GovaConfig::TypeInteger, remembered);
        else
            settings.removeValue(multimonKey);
    } else {
        a.apply(QStringLiteral("UseMultiMon"));
    }

    // 7. Saved credentials of the server.
    const QString host = hostOfAddress(textOf(settings, QStringLiteral("full address")));
    QString savedUser;
    if (findSavedCredential(host, savedUser)) {
        QString genericUser;
        SecretText password;
        // The password reaches the control directly and never goes through the applier's logging.
        // It is cleared on every path, whether or not it was read.
        if (readGenericCredential(host, genericUser, password) && advanced) {
            ArgumentBstr bstr(password.c_str(), password.length(), true);
            check(advanced->put_ClearTextPassword(bstr.get()), "put_ClearTextPassword()");
        }
        password.clear();
        // Exactly one of PromptForCredentials and AllowCredentialSaving is applied, depending on
        // whether a saved credential exists for the host.
        a.apply(QStringLiteral("PromptForCredentials"));
    } else {
        a.apply(QStringLiteral("AllowCredentialSaving"));
    }

    // 8.-13.
    a.apply(QStringLiteral("PromptForCredsOnClient"));
    a.apply(QStringLiteral("UseRedirectionServerName"));
    // The connection-bar text is applied only to full-screen runs that are not in the own mode.
    if (!own && m_fullScreenMode)
        a.apply(QStringLiteral("ConnectionBarText"));
    // Full-screen and Windows-key hotkeys come from the settings only in desktop mode. In both
    // RemoteApp modes they are forced to 0.
    if (desktop)
        a.apply(QStringLiteral("HotKeyFullScreen"));
    else
        a.applyAdvanced(QStringLiteral("HotKeyFullScreen"), QStringLiteral("0"));
    // A name with no registered item, or whose item is unused, applies nothing and returns S_OK,
    // so this list can hold optional properties.
    for (const char* name : {"KeyBoardLayoutStr", "NegotiateSecurityLayer", "RedirectPOSDevices",
                             "MinutesToIdleTimeout", "MaxReconnectAttempts", "keepAliveInterval", "shutdownTimeout",
                             "overallConnectionTimeout", "singleConnectionTimeout"})
        a.apply(QLatin1String(name));
    for (const char* name : {"HotKeyCtrlEsc", "HotKeyAltEsc", "HotKeyAltTab", "HotKeyAltShiftTab", "HotKeyCtrlAltDel"}) {
        if (desktop)
            a.apply(QLatin1String(name));
        else
            a.applyAdvanced(QLatin1String(name), QStringLiteral("0"));
    }
    a.apply(QStringLiteral("HotKeyAltSpace"));
    a.apply(QStringLiteral("PublicMode"));
    a.apply(QStringLiteral("ConnectToAdministerServer"));

    // 14. Display, by mode.
    auto containerHandled = [advanced] {
        if (advanced)
            check(advanced->put_ContainerHandledFullScreen(1), "put_ContainerHandledFullScreen()");
    };
    // QRect's width counts both inclusive edges: (0,0)-(1919,1079) gives "1920" and "1080".
    auto desktopSizeFrom = [&a](const QRect& rect) {
        a.applyClient(QStringLiteral("DesktopWidth"), QString::number(rect.width()));
        a.applyClient(QStringLiteral("DesktopHeight"), QString::number(rect.height()));
    };
    if (own) {
        containerHandled();
        // m_fullScreenRect keeps the rectangle the own mode sized the desktop to.
        const QRect rect = m_spanMonitors ? spanWorkArea() : screenRect(-1);
        desktopSizeFrom(rect);
        a.applyClient(QStringLiteral("FullScreen"), QStringLiteral("0"));
        a.applyAdvanced(QStringLiteral("ConnectionBarShowMinimizeButton"), QStringLiteral("0"));
        a.applyAdvanced(QStringLiteral("ConnectionBarShowRestoreButton"), QStringLiteral("0"));
        a.applyAdvanced(QStringLiteral("ConnectionBarShowPinButton"), QStringLiteral("0"));
        a.applyNonScriptable(QStringLiteral("DisableConnectionBar"), QStringLiteral("1"));
        a.applyAdvanced(QStringLiteral("DisplayConnectionBar"), QStringLiteral("0"));
        m_fullScreenRect = rect;
        EnterRemoteAppPreview(false);
    } else if (ts) {
        if (remoteProgram)
            check(remoteProgram->put_RemoteProgramMode(VARIANT_TRUE), "put_RemoteProgramMode()");
        containerHandled();
        desktopSizeFrom(screenRect(-1));
        a.applySecured(QStringLiteral("FullScreen"), QStringLiteral("0"));
        EnterRemoteAppPreview(false);
    } else if (m_spanMonitors) {
        const QRect rect = spanWorkArea();
        if (client) {
            check(client->put_DesktopWidth(rect.width()), "put_DesktopWidth()");
            check(client->put_DesktopHeight(rect.height()), "put_DesktopHeight()");
        }
        containerHandled();
        a.applySecured(QStringLiteral("FullScreen"), QStringLiteral("1"));
    } else if (m_useMultimon) {
        containerHandled();
        a.applySecured(QStringLiteral("FullScreen"), QStringLiteral("1"));
    } else {
        containerHandled();
        if (m_fullScreenMode) {
            // A full-screen desktop takes its size from the stored desktopwidth and desktopheight.
            a.applyKey(QStringLiteral("DesktopWidth"), QStringLiteral("desktopwidth"));
            a.applyKey(QStringLiteral("DesktopHeight"), QStringLiteral("desktopheight"));
            a.applySecured(QStringLiteral("FullScreen"), QStringLiteral("1"));
        } else {
            a.applySecured(QStringLiteral("FullScreen"), QStringLiteral("0"));
            // An empty or non-numeric stored size gives 0 here, even though the two apply calls
            // below still use the item's own lookup.
            const int w = AxPropertyApplier::toInteger(textOf(settings, QStringLiteral("desktopwidth")));
            const int h = AxPropertyApplier::toInteger(textOf(settings, QStringLiteral("desktopheight")));
            a.apply(QStringLiteral("DesktopWidth"));
            a.apply(QStringLiteral("DesktopHeight"));
            resizeMainWindow(w, h);
            updateFrameSize(false);
            // The upper size limit is the frame extra, read after updateFrameSize(false), plus the
            // desktop size. Example: an extra of 16×39 and 1280×720 gives 1296×759.
            m_maxTrackSize = m_frameExtra + QSize(w, h);
            qDebug() << LogWindowing << "New size limit (upper):" << m_maxTrackSize;
        }
    }

    // 15.-17.
    a.applyKey(QStringLiteral("ColorDepth"), QStringLiteral("session bpp"));
    // The own mode already forced DisplayConnectionBar to 0 in step 14, so the stored value must
    // not override it.
    if (!own)
        a.applyKey(QStringLiteral("DisplayConnectionBar"), QStringLiteral("displayconnectionbar"));
    a.applyKey(QStringLiteral("NetworkConnectionType"), QStringLiteral("connection type"));
    a.apply(QStringLiteral("PerformanceFlags"));
    a.applyKey(QStringLiteral("BitmapPersistence"), QStringLiteral("bitmapcachepersistenable"));
    // One stored key drives two properties.
    a.applyKey(QStringLiteral("CachePersistenceActive"), QStringLiteral("bitmapcachepersistenable"));

    // 18. The plug-in list: the other client's add-ins for the profile, then (own mode) ours.
    const QString profile = textOf(settings, QStringLiteral("VEKConnectionName"));
    QStringList plugins;
    // An empty connection name reads the add-ins of the "Default" profile.
    readClientAddins(profile.isEmpty() ? QStringLiteral("Default") : profile, plugins);
    if (own) {
        const QString plugin = textOf(settings, QStringLiteral("plugindll"));
        if (!plugin.isEmpty())
            plugins.append(plugin);
    }
    // Example: add-ins "a.dll" and an own-mode plug-in "b.dll" join into "a.dll,b.dll".
    const QString pluginText = plugins.join(QLatin1Char(','));

    // 19.-20. The program started in the session, then the plug-ins.
    if (own) {
        a.applySecured(QStringLiteral("StartProgram"), AppSettings::shell());
        a.applyKey(QStringLiteral("WorkDir"), QStringLiteral("shell working directory"));
    } else if (ts) {
        // While the TS RemoteApp mode is only being tried, neither the caps-check override nor
        // rdpinit.exe is set.
        if (!m_tryingTsRemoteApp) {
            a.applyNonScriptable(QStringLiteral("DisableRemoteAppCapsCheck"), QStringLiteral("1"));
            a.applySecured(QStringLiteral("StartProgram"), QStringLiteral("rdpinit.exe"));
        }
    } else if (!textOf(settings, QStringLiteral("VEKStartProgram")).trimmed().isEmpty()) {
        a.applyKey(QStringLiteral("StartProgram"), QStringLiteral("alternate shell"));
        a.applyKey(QStringLiteral("WorkDir"), QStringLiteral("shell working directory"));
        a.apply(QStringLiteral("MaximizeShell"));
    }
    // With an empty list, PluginDlls is never set.
    if (!pluginText.isEmpty())
        a.applyAdvanced(QStringLiteral("PluginDlls"), pluginText);

    // 21.-25.
    for (const char* name : {"DisconnectedText", "ConnectingText", "ConnectedStatusText"})
        a.apply(QLatin1String(name));
    if (!own) {
        for (const char* name : {"PinConnectionBar", "ConnectionBarShowMinimizeButton", "ConnectionBarShowRestoreButton",
                                 "ConnectionBarShowPinButton", "DisableConnectionBar"})
            a.apply(QLatin1String(name));
    }
    a.applyKey(QStringLiteral("AudioRedirectionMode"), QStringLiteral("audiomode"));
    // Capture mode is applied only when the raw stored audiomode is exactly "0". This reads
    // value() directly, not through textOf.
    if (settings.value(QStringLiteral("audiomode")) == QLatin1String("0"))
        a.applyKey(QStringLiteral("AudioCaptureRedirectionMode"), QStringLiteral("audiocapturemode"));
    // The own mode forces keyboard hooking to 0 rather than using the stored keyboardhook.
    if (own)
        a.applySecured(QStringLiteral("KeyboardHookMode"), QStringLiteral("0"));
    else
        a.applyKey(QStringLiteral("KeyboardHookMode"), QStringLiteral("keyboardhook"));
    a.applyKey(QStringLiteral("RedirectPrinters"), QStringLiteral("redirectprinters"));
    a.applyKey(QStringLiteral("RedirectClipboard"), QStringLiteral("redirectclipboard"));
    a.applyKey(QStringLiteral("RedirectPorts"), QStringLiteral("redirectcomports"));
    a.applyKey(QStringLiteral("RedirectSmartCards"), QStringLiteral("redirectsmartcards"));
    a.apply(QStringLiteral("VideoPlaybackMode"));

    // 26. Security of the connection file.
    if (m_fallback) {
        if (nonScriptable)
            check(nonScriptable->put_ShowRedirectionWarningDialog(VARIANT_FALSE), "put_ShowRedirectionWarningDialog()");
        // Zeros for the time of the connection; m_certHash puts the user's hash back on every end.
        m_certHash.replace(host);
    } else {
        // A warningType of -1 means no warning type is forced. Signed files force
        // third-party-signed and mark the settings secure; unsigned files in the TS mode force the
        // unsigned type.
        int warningType = -1;
        bool markSecure = false;
        const bool isSigned = settings.hasSignature();
        if (isSigned) {
            markSecure = true;
            warningType = RedirectionWarningTypeThirdPartySigned;
        } else if (ts) {
            warningType = RedirectionWarningTypeUnsigned;
        }
        if (nonScriptable)
            check(nonScriptable->put_LaunchedViaClientShellInterface(VARIANT_FALSE),
                  "put_LaunchedViaClientShellInterface()");
        // With no forced type, the stored ShowRedirectionWarningDialog item decides.
        if (warningType == -1) {
            a.apply(QStringLiteral("ShowRedirectionWarningDialog"));
        } else {
            a.applyNonScriptable(QStringLiteral("MarkRdpSettingsSecure"), markSecure ? QStringLiteral("1") : QStringLiteral("0"));
            a.applyNonScriptable(QStringLiteral("RedirectionWarningType"), QString::number(warningType));
            a.applyNonScriptable(QStringLiteral("ShowRedirectionWarningDialog"), QStringLiteral("1"));
        }
        if (ts && remoteProgram) {
            if (settings.isSet(QStringLiteral("remoteapplicationname"))) {
                ArgumentBstr name(settings.value(QStringLiteral("remoteapplicationname"), true), false);
                check(remoteProgram->put_RemoteApplicationName(name.get()), "put_RemoteApplicationName()");
            }
            if (settings.isSet(QStringLiteral("remoteapplicationprogram"))) {
                ArgumentBstr program(settings.value(QStringLiteral("remoteapplicationprogram"), true), false);
                check(remoteProgram->put_RemoteApplicationProgram(program.get()), "put_RemoteApplicationProgram()");
            }
        }
        if (isSigned) {
            if (const _CERT_CHAIN_CONTEXT* chain = settings.signerChain()) {
                VARIANT v;
                VariantInit(&v);
                // The chain is passed by reference only. VariantClear on a VT_BYREF variant frees
                // nothing it points to, so freeSignerChain below is what releases the chain.
                v.vt = VT_BYREF;
                v.byref = const_cast<_CERT_CHAIN_CONTEXT*>(chain);
                const HRESULT hr = nonScriptable ? nonScriptable->put_PublisherCertificateChain(&v) : E_POINTER;
                if (FAILED(hr))
                    qDebug() << LogActiveX << "put_PublisherCertificateChain() failed.";
                VariantClear(&v);
                // The chain is freed whether the control accepted it or not.
                settings.freeSignerChain();
            } else {
                qDebug() << LogActiveX << "No ceritifcate chain context to pass to control.";
            }
        }
    }

    // 27. Gateway and the client's own redirection lists.
    a.applyKey(QStringLiteral("AuthenticationLevel"), QStringLiteral("authentication level"));
    a.applyKey(QStringLiteral("GatewayHostname"), QStringLiteral("gatewayhostname"));
    a.applyKey(QStringLiteral("GatewayCredsSource"), QStringLiteral("gatewaycredentialssource"));
    a.applyKey(QStringLiteral("GatewayUsageMethod"), QStringLiteral("gatewayusagemethod"));
    a.applyKey(QStringLiteral("GatewayProfileUsageMethod"), QStringLiteral("gatewayprofileusagemethod"));
    a.applyKey(QStringLiteral("GatewayCredSharing"), QStringLiteral("promptcredentialonce"));
    a.apply(QStringLiteral("GatewayUsername"));
    a.apply(QStringLiteral("GatewayDomain"));
    // The two redirection lists come last, and the method reports success whatever failed along
    // the way.
    a.applyKey(QStringLiteral("VEKRedirectDevices"), QStringLiteral("devicestoredirect"));
    a.applyKey(QStringLiteral("VEKRedirectDrives"), QStringLiteral("drivestoredirect"));
    return true;
}
