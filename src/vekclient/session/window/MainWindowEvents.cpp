// The control's events. The control calls them on the user-interface thread, from inside its own
// calls (Connect, RequestClose) or its window procedure: a handler that ends the session posts the
// destroy (requestDestroy) instead of destroying the window under the control's feet.
#include "session/window/CMainWindow.h"

#include "app/control/RdpControlLibrary.h"
#include "app/credentials/CredentialStore.h"
#include "app/credentials/WindowsSecurityDialogSubclass.h"
#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/startup/CommandLineOptions.h"
#include "app/util/ResultTexts.h"
#include "app/util/Screens.h"
#include "app/util/TextFunctions.h"
#include "dialogs/small/ConnectDialog.h"
#include "app/com/BStr.h"
#include "session/registry/SessionRegistry.h"

using vekhost::BStr;
using vekhost::EventArgs;

namespace {
// Copies the BSTR by its stored length rather than up to a terminator; a null argument gives an
// empty text.
QString argText(const EventArgs& args, UINT i) {
    BSTR text = args.Bstr(i);
    return text ? QString::fromWCharArray(text, static_cast<int>(SysStringLen(text))) : QString();
}

// The name the control reports goes into the credential store for a relaunch; a name too long
// for the store's buffer is refused by the store.
void captureUserName(const QString& name) {
    // The name is stored only while the security dialog subclass is capturing and has a store; it
    // is protected only after the store accepted it.
    WindowsSecurityDialogSubclass& subclass = WindowsSecurityDialogSubclass::instance();
    CredentialStore* store = subclass.store();
    if (subclass.mode() != WindowsSecurityDialogSubclass::Capture || !store) return;
    if (store->setUserName(name)) store->protectUserName();
}
} // namespace

void CMainWindow::hideConnectDialog() {
    if (m_connectDialog) m_connectDialog->hide();
}

HRESULT CMainWindow::OnConnecting(EventArgs&) {
    // Starts the cancel poll: OnTimer re-arms it while the connect dialog is visible, and ends the
    // session once the dialog reports a cancel.
    SetTimer(m_hWnd, kCancelTimer, kCancelPeriodMs, nullptr);
    if (m_connectDialog) m_connectDialog->show();
    qDebug() << LogActiveXEvent << "OnConnecting()";
    return S_OK;
}

// Chooses where the preview goes full screen. If the remote desktop fits the primary screen, it
// uses that single monitor: 1920x1080 fits a 1920x1080 primary. Otherwise it uses the whole
// virtual desktop: 3840x1080 does not fit. Without a client both sizes stay 0 and the primary
// screen is chosen.
void CMainWindow::computeFullScreenTarget() {
    LONG width = 0, height = 0;
    if (m_applier.client()) {
        m_applier.client()->get_DesktopWidth(&width);
        m_applier.client()->get_DesktopHeight(&height);
    }
    const QRect primary = screenRect(-1);
    if (width <= primary.width() && height <= primary.height()) {
        m_preview.setSingleMonitor();
        m_fullScreenRect = primary;
    } else
        m_fullScreenRect = virtualDesktopRect();
}

HRESULT CMainWindow::OnConnected(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnConnected()";
    VARIANT_BOOL multimon = VARIANT_FALSE;
    if (m_applier.nonScriptable()) m_applier.nonScriptable()->get_UseMultimon(&multimon);
    LONG width = 0, height = 0;
    if (m_applier.client()) {
        m_applier.client()->get_DesktopWidth(&width);
        m_applier.client()->get_DesktopHeight(&height);
    }
    qDebug() << LogActiveXEvent << "UseMultimon:" << (multimon != VARIANT_FALSE);
    qDebug() << LogActiveXEvent << "Desktop size: " << width << height;
    hideConnectDialog();

    // Desktop and own modes show the window by dropping the one-pixel hide region. TS RemoteApp
    // shows it here only without CredSSP; with CredSSP it stays hidden at this point.
    if (!m_tsRemoteApp) {
        showByRegion();
    } else if (!m_credSsp) {
        showByRegion();
        ShowWindow(m_hWnd, SW_SHOW);
        if (m_axHost) ShowWindow(m_axHost, SW_SHOW);
        if (m_axHost) SetFocus(m_axHost);
    }

    // A preview already running with multimon only needs its target rectangle. The own mode enters
    // the preview with force, skipping the wait that EnterRemoteAppPreview keeps for CredSSP.
    if (m_inPreview && m_useMultimon) {
        computeFullScreenTarget();
    } else if (m_ownSeamless) {
        EnterRemoteAppPreview(true);
        if (m_useMultimon) computeFullScreenTarget();
    }

    // A fallback run put the user's certificate hash aside for the connection.
    if (m_fallback) RestoreCertHash();
    // This event clears the flag; OnDisconnected keeps it only for one reason code.
    m_tryingTsRemoteApp = false;

    // Starts the connection's own program first. Only then does m_launchesReady let
    // launchTimerTick serve launches handed over by other clients.
    if (m_tsRemoteApp) {
        startProgram(settingValue("remoteapplicationprogram"),
                     settingStored("remoteapplicationcmdline") ? settingValue("remoteapplicationcmdline") : QString(),
                     settingValue("shell working directory"));
        m_launchesReady = true;
    }
    return S_OK;
}

// The program and its arguments travel apart: joined into one text, a program path with a blank
// ("C:\Program Files\...") would be split at the wrong place.
bool CMainWindow::startProgram(const QString& program, const QString& arguments, const QString& workingDirectory) {
    // Without the control's remote-program interface, nothing starts and the caller gets false.
    // deliverLaunchRequest then reports the request as failed, so its client connects on its own.
    if (!m_applier.remoteProgram()) {
        qDebug() << LogActiveX << "ServerStartProgram not possible: the control has no remote-program interface";
        return false;
    }
    BStr path(program.toStdWString()), file(L""), directory(workingDirectory.toStdWString()),
        args(arguments.toStdWString());
    HRESULT hr = m_applier.remoteProgram()->ServerStartProgram(path.Get(), file.Get(), directory.Get(), VARIANT_FALSE,
                                                              args.Get(), VARIANT_FALSE);
    if (FAILED(hr)) {
        qDebug() << LogActiveX << "ServerStartProgram failed" << QString::number(static_cast<ulong>(hr), 16);
        return false;
    }
    return true;
}

HRESULT CMainWindow::OnLoginComplete(EventArgs&) {
    hideConnectDialog();
    qDebug() << LogActiveXEvent << "OnLoginComplete()";
    if (m_ownSeamless) {
        // Arms the shell timer; OnTimer only logs if the shell has not connected by the time it
        // fires.
        SetTimer(m_hWnd, kShellTimer, m_shellTimeoutMs, nullptr);
        // Raises the window to the top of the z-order without moving, sizing or activating it.
        SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (m_services.updateJumpList)
        m_services.updateJumpList(m_hWnd, m_settings, m_options && m_options->groupWithCm, m_options && m_options->recent);
    return S_OK;
}

HRESULT CMainWindow::OnDisconnected(EventArgs& args) {
    const LONG reason = args.Long(0);
    // Stops serving launches at once. The launch timer is killed and the registry detached, so no
    // further requests are routed to this session.
    m_launchesReady = false;
    if (m_ownSeamless || m_tsRemoteApp) {
        KillTimer(m_hWnd, kLaunchTimer);
        m_registry.detach();
        if (m_ownSeamless && m_services.closePluginSharedMemory) m_services.closePluginSharedMemory();
    }
    hideConnectDialog();
    RestoreCertHash();

    WindowsSecurityDialogSubclass& subclass = WindowsSecurityDialogSubclass::instance();
    CredentialStore* store = subclass.store();
    // When only the password was captured, it stores the name read in
    // OnAuthenticationWarningDismissed, so the store holds both for a relaunch.
    if (subclass.mode() == WindowsSecurityDialogSubclass::Capture && store &&
        store->has(CredentialStore::ProtectedPassword) && !store->has(CredentialStore::ProtectedUserName))
        captureUserName(m_lastUserName);

    ExtendedDisconnectReasonCode extended = exDiscReasonNoInfo;
    if (m_applier.client()) m_applier.client()->get_ExtendedDisconnectReason(&extended);
    // Every other reason code ends the TS RemoteApp attempt.
    if (reason != 0x2000002) m_tryingTsRemoteApp = false;
    qDebug() << LogActiveXEvent << "OnDisconnected: " << reason << static_cast<LONG>(extended);

    BStr description;
    if (m_applier.client())
        m_applier.client()->GetErrorDescription(static_cast<UINT>(reason), static_cast<UINT>(extended), description.Out());
    QString text = QString::fromStdWString(description.Text());
    // Starts from the control's description; disconnectReasonText may replace the text and decides
    // whether the run loop shows it.
    const bool show = disconnectReasonText(reason, text);
    qDebug() << LogActiveXEvent << text;
    m_lastDisconnectReason = reason;
    m_disconnectText = text;

    if (m_ownSeamless) {
        ShowWindow(m_hWnd, SW_MINIMIZE);
        if (m_services.gotDisconnect) m_services.gotDisconnect();
        // A hello version from the client means a protocol mismatch. A server version above 10000
        // is reported as 0. Client 5 against server 3 asks to update the server; against server 7
        // it asks to update the client. The box replaces any disconnect text, and the reason
        // checks below are skipped.
        if (m_clientHelloVersion > 0) {
            const int server = m_serverHelloVersion > 10000 ? 0 : m_serverHelloVersion;
            QString message = QStringLiteral("Protocol version does not match.\nClient protocol version: %1\n"
                                             "Server protocol version: %2\n")
                                  .arg(m_clientHelloVersion)
                                  .arg(server);
            message += m_clientHelloVersion > server ? QStringLiteral("\nPlease update your VEK-RDC server.")
                                                     : QStringLiteral("\nPlease update your VEK-RDC client.");
            if (m_services.messageBox)
                m_services.messageBox(nullptr, message, QStringLiteral("Remote Desktop Connection"),
                                      MB_ICONHAND | MB_SETFOREGROUND);
            m_disconnectText.clear();
            requestDestroy();
            return S_OK;
        }
    }
    // Reason 3 is shown in a message box here and its text is cleared so the run loop does not
    // show it a second time. m_live false makes AdjustClientSize do nothing from now on.
    if (reason == 3) {
        m_live = false;
        if (m_services.messageBox)
            m_services.messageBox(nullptr, text, QStringLiteral("Remote Desktop Connection"), MB_ICONHAND);
        m_disconnectText.clear();
    }
    if (!show) m_disconnectText.clear();
    requestDestroy();
    return S_OK;
}

HRESULT CMainWindow::OnEnterFullScreen(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnEnterFullScreen()";
    return S_OK;
}

HRESULT CMainWindow::OnLeaveFullScreen(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnLeaveFullScreen()";
    return S_OK;
}

HRESULT CMainWindow::OnChannelReceivedData(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnChannelReceivedData()" << argText(args, 0);
    return S_OK;
}

HRESULT CMainWindow::OnRequestGoFullScreen(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnRequestGoFullScreen()";
    // Remote-app modes ignore the request. Otherwise the target is the span work area, the virtual
    // desktop, or the screen under the window's centre. For the last, the upper size limit is
    // cleared unless the connection is in full-screen mode.
    if (m_ownSeamless || m_tsRemoteApp) return S_OK;
    if (m_spanMonitors) {
        GoFullScreen(spanWorkArea());
    } else if (m_useMultimon) {
        GoFullScreen(virtualDesktopRect());
    } else {
        if (!m_fullScreenMode) m_maxTrackSize = QSize(-1, -1);
        GoFullScreen(screenRectAt(QPoint(windowCenterX(), windowCenterY())));
    }
    return S_OK;
}

HRESULT CMainWindow::OnRequestLeaveFullScreen(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnRequestLeaveFullScreen()";
    if (m_tsRemoteApp) return S_OK;
    LeaveFullScreen();
    // Only a windowed desktop session goes back to the size in its settings.
    if (m_ownSeamless || m_spanMonitors || m_useMultimon || m_fullScreenMode) return S_OK;
    updateFrameSize(false);
    const int w = settingValue("desktopwidth").toInt();
    const int h = settingValue("desktopheight").toInt();
    resizeMainWindow(w, h);
    // Caps the window at the frame plus the desktop: a 16x39 frame with 1280x720 gives 1296x759.
    m_maxTrackSize = m_frameExtra + QSize(w, h);
    return S_OK;
}

HRESULT CMainWindow::OnFatalError(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnFatalError()" << args.Long(0);
    return S_OK;
}

HRESULT CMainWindow::OnWarning(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnWarning()" << args.Long(0);
    return S_OK;
}

HRESULT CMainWindow::OnRemoteDesktopSizeChange(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnRemoteDesktopSizeChange()" << args.Long(0) << args.Long(1);
    return S_OK;
}

HRESULT CMainWindow::OnIdleTimeoutNotification(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnIdleTimeoutNotification()";
    return S_OK;
}

HRESULT CMainWindow::OnRequestContainerMinimize(EventArgs&) {
    qDebug() << LogActiveXEvent << "OnRequestContainerMinimize()";
    ShowWindow(m_hWnd, SW_MINIMIZE);
    return S_OK;
}

HRESULT CMainWindow::OnConfirmClose(EventArgs& args) {
    hideConnectDialog();
    qDebug() << LogActiveXEvent << "OnConfirmClose()";
    VARIANT_BOOL* allow = args.BoolOut(0);
    bool allowed = true;
    // The question is asked only when the server hello version is 10000 or less. Without a
    // message-box service the close counts as confirmed.
    if (m_serverHelloVersion <= 10000) {
        const int answer = m_services.messageBox
            ? m_services.messageBox(m_hWnd,
                                    QStringLiteral("This will disconnect your Remote Desktop Services session. Your "
                                                   "programs will ocntinue to run while you are disconnected. You "
                                                   "can reconnect to this session later by logging on again."),
                                    QStringLiteral("Remote Desktop Connection"), MB_OKCANCEL | MB_ICONINFORMATION)
            : IDOK;
        allowed = answer == IDOK;
    }
    if (allow) *allow = allowed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CMainWindow::OnReceivedTSPublicKey(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnReceivedTSPublicKey()" << argText(args, 0);
    // Sets the continue flag whenever the control passes that slot; nothing is checked here.
    if (VARIANT_BOOL* go = args.BoolOut(1)) *go = VARIANT_TRUE;
    return S_OK;
}

HRESULT CMainWindow::OnAutoReconnecting(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnAutoReconnecting()" << args.Long(0) << args.Long(1);
    return S_OK;
}

HRESULT CMainWindow::OnAuthenticationWarningDisplayed(EventArgs&) {
    hideConnectDialog();
    WindowsSecurityDialogSubclass& subclass = WindowsSecurityDialogSubclass::instance();
    // Watches the security dialog while the authentication warning is up.
    if (subclass.mode() != WindowsSecurityDialogSubclass::Off) subclass.startMonitoring();
    qDebug() << LogActiveXEvent << "OnAuthenticationWarningDisplayed()";
    return S_OK;
}

HRESULT CMainWindow::OnAuthenticationWarningDismissed(EventArgs&) {
    hideConnectDialog();
    WindowsSecurityDialogSubclass& subclass = WindowsSecurityDialogSubclass::instance();
    if (subclass.mode() != WindowsSecurityDialogSubclass::Off) subclass.stopMonitoring();
    BStr name;
    if (m_applier.client()) m_applier.client()->get_UserName(name.Out());
    // Kept so that OnDisconnected can store the name later.
    m_lastUserName = QString::fromStdWString(name.Text());
    qDebug() << LogActiveXEvent << "OnAuthenticationWarningDismissed()";
    return S_OK;
}

HRESULT CMainWindow::OnRemoteProgramResult(EventArgs& args) {
    const QString program = argText(args, 0);
    const LONG result = args.Long(1);
    const bool executable = args.Bool(2);
    qDebug() << LogActiveXEvent << "OnRemoteProgramResult()" << program << result << executable;
    // In TS RemoteApp mode the window hides whatever the result. A result that has a text ends the
    // session with that text for the run loop.
    if (m_tsRemoteApp) {
        ShowWindow(m_hWnd, SW_HIDE);
        if (m_axHost) ShowWindow(m_axHost, SW_HIDE);
    }
    QString text;
    if (remoteProgramResultText(result, executable, program, text)) {
        m_remoteAppErrorText = text;
        requestDestroy();
    }
    return S_OK;
}

HRESULT CMainWindow::OnRemoteProgramDisplayed(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnRemoteProgramDisplayed:" << args.Bool(0) << ", " << args.ULong(1);
    return S_OK;
}

HRESULT CMainWindow::OnLogonError(EventArgs& args) {
    hideConnectDialog();
    const LONG code = args.Long(0);
    qDebug() << LogActiveXEvent << "OnLogonError()" << code;
    QString text;
    // The text is only logged; a logon error does not end the session here.
    logonErrorText(code, text);
    qDebug() << LogActiveXEvent << text;
    return S_OK;
}

HRESULT CMainWindow::OnFocusReleased(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnFocusReleased()" << args.Long(0);
    return S_OK;
}

HRESULT CMainWindow::OnUserNameAcquired(EventArgs& args) {
    const QString name = argText(args, 0);
    qDebug() << LogActiveXEvent << "OnUserNameAcquired()" << name;
    captureUserName(name);
    return S_OK;
}

HRESULT CMainWindow::OnMouseInputModeChanged(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnMouseInputModeChanged()" << args.Bool(0);
    return S_OK;
}

HRESULT CMainWindow::OnServiceMessageRecieved(EventArgs& args) {
    qDebug() << LogActiveXEvent << "OnServiceMessageRecieved()" << argText(args, 0);
    return S_OK;
}

LRESULT CMainWindow::OnCustomDetails(UINT, WPARAM wParam, LPARAM, BOOL&) {
    qDebug() << LogWindowEvent << "OnCustomDetails";
    // Details value 1 remembers the current window size and shrinks to the preview size. Any other
    // value restores the remembered size, falling back to frame plus details size the first time,
    // lifts the upper limit and maximizes.
    if (wParam == 1) {
        RECT rect{};
        if (GetWindowRect(m_hWnd, &rect)) m_detailsSize = QSize(rect.right - rect.left, rect.bottom - rect.top);
        m_maxTrackSize = m_frameExtra + QSize(kPreviewWidth, kPreviewHeight);
        setWindowSize(m_maxTrackSize);
        m_preview.layout();
    } else {
        m_maxTrackSize = QSize(-1, -1);
        if (m_detailsSize == QSize(-1, -1)) m_detailsSize = m_frameExtra + QSize(kDetailsWidth, kDetailsHeight);
        setWindowSize(m_detailsSize);
        m_preview.layout();
        ShowWindow(m_hWnd, SW_MAXIMIZE);
    }
    return 0;
}

LRESULT CMainWindow::OnCustomCancel(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogWindowEvent << "OnCustomCancel";
    // Uses requestClose rather than requestDestroy, so closing goes through the same path as a
    // user close.
    requestClose();
    return 0;
}
