// Getting from the created window to a visible session: the connect sequence, hiding the window
// while it connects, full screen and size limits, and the three timers.
#include "session/window/CMainWindow.h"

#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/Items.h"
#include "app/util/TextFunctions.h"
#include "dialogs/small/ConnectDialog.h"
#include "session/registry/SessionRegistry.h"
#include "session/window/QuitLock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPixmap>

namespace {
const wchar_t kNotSet[] = L"##not##set##";

QRect windowRect(HWND window, bool* ok) {
    RECT r{};
    *ok = GetWindowRect(window, &r) != FALSE;
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}
} // namespace

// A setting that is neither stored nor registered reads as empty, not as the marker.
QString CMainWindow::settingValue(const char* key) const {
    if (!m_settings) return QString();
    const QString text = m_settings->value(QString::fromLatin1(key));
    return text == QString::fromWCharArray(kNotSet) ? QString() : text;
}

bool CMainWindow::settingStored(const char* key) const {
    if (!m_settings) return false;
    const QString text = m_settings->value(QString::fromLatin1(key), true);
    return text != QString::fromWCharArray(kNotSet);
}

bool CMainWindow::ConnectSession(GovaConfig::Items* settings, bool ownModeRequested) {
    m_settings = settings;
    m_applier.setSettings(settings);
    m_launchPeriodMs = static_cast<UINT>(AppSettings::remoteAppHostInterval());
    m_shellTimeoutMs = static_cast<UINT>(AppSettings::shellResponseTimeout());
    if (m_services.detectRemoteAppMode && !m_services.detectRemoteAppMode(*this, ownModeRequested)) return false;
    if (m_services.applyControlSettings && !m_services.applyControlSettings(*this)) return false;
    if (!m_tsRemoteApp) hideByRegion();

    if (m_connectDialog) {
        m_connectDialog->setServerText(settingValue("full address"));
        m_connectDialog->setInfoText(QStringLiteral("Initiating remote connection..."));
        m_connectDialog->setCancelFlag(&m_cancelFlag);
    }
    // A failed Connect ends the session here, with a text for the run loop, rather than leaving a
    // hidden window that nothing will ever close.
    HRESULT hr = m_applier.client() ? m_applier.client()->Connect() : E_POINTER;
    if (FAILED(hr)) {
        qDebug() << LogActiveX << "Connect failed" << QString::number(static_cast<ulong>(hr), 16);
        m_disconnectText = QStringLiteral("The connection could not be started (error 0x%1).")
                               .arg(static_cast<ulong>(hr), 8, 16, QLatin1Char('0'));
        RestoreCertHash();
        requestDestroy();
        return false;
    }
    if (m_registry.isServer()) SetTimer(m_hWnd, kLaunchTimer, m_launchPeriodMs, nullptr);
    return true;
}

void CMainWindow::hideByRegion() {
    if (m_hideRegion) return;
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    if (!region) return;
    // Once set, the region belongs to the window.
    if (!SetWindowRgn(m_hWnd, region, FALSE)) {
        DeleteObject(region);
        return;
    }
    m_hideRegion = region;
    qDebug() << LogWindowEvent << "hideByRegion";
}

void CMainWindow::showByRegion() {
    m_hideRegion = nullptr;
    SetWindowRgn(m_hWnd, nullptr, TRUE);
    qDebug() << LogWindowEvent << "showByRegion";
}

void CMainWindow::setDecorations(HWND window, bool show) {
    qDebug() << LogWindowing << (show ? "Show decorations" : "Hide decorations");
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    style = show ? (style | WS_CAPTION | WS_THICKFRAME) : (style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
    SetWindowLongPtrW(window, GWL_STYLE, style);
}

void CMainWindow::setScrollbars(HWND window, bool show) {
    qDebug() << LogWindowing << (show ? "Show scrollbars" : "Hide scrollbars");
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    style = show ? (style | WS_HSCROLL | WS_VSCROLL) : (style & ~static_cast<LONG_PTR>(WS_HSCROLL | WS_VSCROLL));
    SetWindowLongPtrW(window, GWL_STYLE, style);
}

void CMainWindow::updateFrameSize(bool force) {
    if (!force && m_frameExtra != QSize(-1, -1)) return;
    RECT window{}, client{};
    if (!GetWindowRect(m_hWnd, &window) || !GetClientRect(m_hWnd, &client)) return;
    m_frameExtra = QSize((window.right - window.left) - client.right, (window.bottom - window.top) - client.bottom);
    qDebug() << LogWindowing << "New frame size:" << m_frameExtra;
}

void CMainWindow::AdjustClientSize() {
    if (m_inPreview || !m_live) return;
    RECT client{};
    if (!GetClientRect(m_hWnd, &client)) return;
    qDebug() << LogWindowing << "AdjustClientSize" << client.right << client.bottom;
    if (!m_axHost) return;
    // The host fills the client area.
    SetWindowPos(m_axHost, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(m_axHost, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void CMainWindow::setWindowSize(const QSize& size) {
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.width(), size.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainWindow::resizeMainWindow(int width, int height) {
    setWindowSize(QSize(width, height));
    RECT client{};
    GetClientRect(m_hWnd, &client);
    qDebug() << LogWindowing << "ClientRect:" << client.left << client.top << client.right << client.bottom;
    const QSize size(2 * width - client.right, 2 * height - client.bottom);
    setWindowSize(size);
    qDebug() << LogWindowing << "resize main window" << size;
    AdjustClientSize();
}

void CMainWindow::setFullScreenFrame(const QRect& rect, bool full) {
    m_live = false;
    setDecorations(m_hWnd, !full);
    if (full) {
        if (m_axHost) {
            setDecorations(m_axHost, false);
            setScrollbars(m_axHost, false);
        }
        SetWindowPos(m_hWnd, HWND_TOP, rect.left(), rect.top(), rect.width(), rect.height(),
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOACTIVATE);
        qDebug() << LogWindowing << "call to AdjustClientSize";
        m_live = true;
        AdjustClientSize();
    } else {
        m_live = true;
    }
    if (m_axHost) SetFocus(m_axHost);
    if (m_axHost) UpdateWindow(m_axHost);
    UpdateWindow(m_hWnd);
}

void CMainWindow::GoFullScreen(const QRect& rect) {
    if (!m_ownSeamless && !m_tsRemoteApp) {
        if (--m_desktopFullScreenCounter == -1) showByRegion();
    }
    qDebug() << LogWindowing
             << QStringLiteral("GoFullScreen @ %1/%2 (%3x%4)").arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height());
    m_savedPlacement.length = sizeof(m_savedPlacement);
    GetWindowPlacement(m_hWnd, &m_savedPlacement);
    m_savedPlacement.showCmd = SW_SHOWNORMAL;
    setFullScreenFrame(rect, true);
}

void CMainWindow::LeaveFullScreen() {
    qDebug() << LogWindowing << "LeaveFullScreen";
    m_live = false;
    setDecorations(m_hWnd, true);
    m_live = true;
    if (m_axHost) SetFocus(m_axHost);
    if (m_axHost) UpdateWindow(m_axHost);
    UpdateWindow(m_hWnd);
    if (m_savedPlacement.length == sizeof(m_savedPlacement)) SetWindowPlacement(m_hWnd, &m_savedPlacement);
}

void CMainWindow::EnterRemoteAppPreview(bool force) {
    if (m_inPreview || (!m_ownSeamless && !m_tsRemoteApp)) return;
    // With network level authentication the own mode's preview waits for the connection.
    if (!force && m_credSsp && !m_tsRemoteApp) return;
    qDebug() << LogRemoteAppPreview << "Entering RemoteAppPreview";
    m_inPreview = true;
    // The control scales the session into the small host window.
    m_applier.applyAdvanced(QStringLiteral("SmartSizing"), QStringLiteral("1"));
    m_preview.attach(m_hWnd, m_axHost);
    m_preview.setParentTitle(QStringLiteral("Connecting to %1...").arg(settingValue("full address")));
    m_preview.setGroupTitle(QStringLiteral("Starting"));
    const QString iconText = settingValue("VEKIcon");
    QPixmap icon = iconText.isEmpty() ? QPixmap() : pixmapFromBase64Png(iconText);
    if (icon.isNull())
        icon = QPixmap(QStringLiteral(":/images/images/seamless.png"))
                   .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_preview.setAppIcon(icon);
    if (m_ownSeamless) m_preview.setVEKRemoteAppMode();
    QString program = settingStored("remoteapplicationname") ? settingValue("remoteapplicationname") : QString();
    if (program.trimmed().isEmpty())
        program = QFileInfo(stripQuotes(settingValue("remoteapplicationprogram"))).fileName();
    m_preview.setAppText(program);
    updateFrameSize(false);
    m_maxTrackSize = m_frameExtra + QSize(kPreviewWidth, kPreviewHeight);
    m_minTrackSize = m_maxTrackSize;
    setWindowSize(m_maxTrackSize);
    if (m_spanMonitors)
        m_preview.setSpanMode();
    else if (!m_useMultimon)
        m_preview.setSingleMonitor();
    m_preview.layout();
}

void CMainWindow::LeaveRemoteAppPreview() {
    if (m_inPreview) {
        qDebug() << LogRemoteAppPreview << "Leaving RemoteAppPreview";
        m_inPreview = false;
        m_preview.leave();
    }
    m_maxTrackSize = QSize(-1, -1);
    m_minTrackSize = QSize(-1, -1);
    qDebug() << LogRemoteAppPreview << "Going fullscreen" << m_fullScreenRect;
    GoFullScreen(m_fullScreenRect);
}

int CMainWindow::windowCenterX() const {
    bool ok = false;
    const QRect r = windowRect(m_hWnd, &ok);
    return ok ? r.left() + (r.right() + 1 - r.left()) / 2 : 0;
}

int CMainWindow::windowCenterY() const {
    bool ok = false;
    const QRect r = windowRect(m_hWnd, &ok);
    return ok ? r.top() + (r.bottom() + 1 - r.top()) / 2 : 0;
}

LRESULT CMainWindow::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    qDebug() << LogWindowEvent << "OnSize";
    handled = FALSE;
    switch (wParam) {
    case SIZE_RESTORED:
        if (m_inPreview) {
            qDebug() << LogRemoteAppPreview << "SIZE_RESTORED (rap)";
            m_preview.layout();
        } else {
            if (m_ownSeamless || m_tsRemoteApp || m_useMultimon || m_spanMonitors || m_fullScreenMode)
                qDebug() << LogWindowing << "SIZE_RESTORED (adj)";
            AdjustClientSize();
        }
        handled = TRUE;
        return 0;
    case SIZE_MAXIMIZED:
        if (m_inPreview) {
            qDebug() << LogRemoteAppPreview << "Maximized (rap)";
            m_preview.layout();
        } else {
            qDebug() << LogWindowing << "Maximized" << QDateTime::currentSecsSinceEpoch();
            // Maximizing the window puts the control into full screen.
            m_applier.applySecured(QStringLiteral("FullScreen"), QStringLiteral("1"));
        }
        handled = TRUE;
        return 0;
    default:
        return 1;
    }
}

LRESULT CMainWindow::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    qDebug() << LogWindowEvent << "OnGetMinMaxInfo";
    handled = FALSE;
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (!info) return 0;
    if (m_maxTrackSize != QSize(-1, -1)) {
        qDebug() << LogWindowing << "Upper size limit:" << m_maxTrackSize;
        info->ptMaxTrackSize.x = m_maxTrackSize.width();
        info->ptMaxTrackSize.y = m_maxTrackSize.height();
        handled = TRUE;
    }
    if (m_minTrackSize != QSize(-1, -1)) {
        qDebug() << LogWindowing << "Lower size limit:" << m_minTrackSize;
        info->ptMinTrackSize.x = m_minTrackSize.width();
        info->ptMinTrackSize.y = m_minTrackSize.height();
        handled = TRUE;
    }
    return 0;
}

void CMainWindow::preparePluginForOwnMode() {
    if (m_services.preparePluginForOwnMode) m_services.preparePluginForOwnMode();
}

void CMainWindow::launchTimerTick() {
    {
        // Released before the timer starts again.
        QuitLock lock(m_quitMutex);
        if (!m_windowPublished)
            m_windowPublished = m_registry.setServerWindow(reinterpret_cast<quintptr>(m_hWnd));
        if (m_launchesReady && !m_leaving) serveLaunchRequests();
    }
    SetTimer(m_hWnd, kLaunchTimer, m_launchPeriodMs, nullptr);
}

// A request counts as taken (its client ends) only once the program was started or its file is
// in the plug-in's ring; a request that cannot be started is dropped so that its client connects
// on its own. The registry never waits for its lock here: a busy registry is tried at the next
// tick.
void CMainWindow::serveLaunchRequests() {
    const SessionRegistry::ServeResult result =
        m_registry.serveRequest([this](const SessionRecord& request) { return deliverLaunchRequest(request); });
    switch (result) {
    case SessionRegistry::ServeResult::NoRequest:
        if (m_parkedPending) {
            // Its client gave up waiting (or cancelled) and connects on its own.
            qDebug() << LogRemoteAppHost << "Request the session stayed for was taken back by its client";
            askQuitAgain();
        } else if (!m_parkedRequest.isEmpty()) {
            qDebug() << LogRemoteAppHost << "Parked request was taken back by its client";
            m_parkedRequest.clear();
        }
        break;
    case SessionRegistry::ServeResult::Delivered:
        qDebug() << LogRemoteAppHost << "Launch request handed on";
        break;
    case SessionRegistry::ServeResult::NotDelivered:
        qDebug() << LogRemoteAppHost << "Launch request could not be started - its client connects on its own";
        break;
    default:
        break;
    }
}

// The plug-in was told to keep the session for a request that then went away undelivered: it
// would wait for a remote window that never comes, in a hidden session that nothing ends. Its idle
// check (the timer it arms on this window) runs now, and with nothing left the quit question goes
// on as it would have without the request.
void CMainWindow::askQuitAgain() {
    m_parkedPending = false;
    m_parkedRequest.clear();
    qDebug() << LogRemoteAppHost << "Asking the plug-in again whether the session may end";
    PostMessageW(m_hWnd, WM_TIMER, kPluginIdleTimer, 0);
}

SessionRegistry::Delivery CMainWindow::deliverLaunchRequest(const SessionRecord& request) {
    using Delivery = SessionRegistry::Delivery;
    // A request has the form of the registry's mode. A session that reverted from TS RemoteApp to
    // the own mode still serves the TS key: a TS command line handed to its plug-in would be taken
    // for a file and lost, so it is dropped and its client connects on its own.
    if (m_ownSeamless != m_registry.ownModeKey()) {
        qDebug() << LogRemoteAppHost << "Request of the other mode - dropped";
        if (m_parkedPending) askQuitAgain();
        return Delivery::Failed;
    }
    const bool wasHidden = m_hiddenForQuit;
    m_hiddenForQuit = false;
    // The plug-in may be on its way out while the window hides for quitting: such a request waits
    // until the quit question was answered with "stay" (m_parkedPending).
    const bool park = m_ownSeamless && (wasHidden || (!m_parkedRequest.isEmpty() && !m_parkedPending));
    if (m_ownSeamless && (wasHidden || !park)) {
        ShowWindow(m_hWnd, SW_SHOW);
        if (m_axHost) ShowWindow(m_axHost, SW_SHOW);
        if (m_axHost) SetFocus(m_axHost);
    }
    if (m_tsRemoteApp) {
        QString program, arguments;
        splitCommandLine(request.text1, program, arguments);
        program = stripQuotes(program);
        qDebug() << LogActiveXEvent << "Launching additional remoteapp: " << program << arguments << request.text2;
        return startProgram(program, arguments, request.text2) ? Delivery::Delivered : Delivery::Failed;
    }
    if (!m_ownSeamless) return Delivery::Failed;
    if (park) {
        if (m_parkedRequest != request.text1) qDebug() << LogRemoteAppHost << "Parking request while quitting";
        m_parkedRequest = request.text1;
        return Delivery::Later;
    }
    if (!m_parkedRequest.isEmpty()) qDebug() << LogRemoteAppHost << "Passing parked request on";
    const bool keptSession = m_parkedPending;
    m_parkedPending = false;
    m_parkedRequest.clear();
    const bool written = m_services.notifyClientPlugin && m_services.notifyClientPlugin(request.text1);
    if (written) return Delivery::Delivered;
    if (keptSession) askQuitAgain();
    return Delivery::Failed;
}

LRESULT CMainWindow::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
    switch (wParam) {
    case kLaunchTimer:
        KillTimer(m_hWnd, kLaunchTimer);
        if (m_services.sweepLaunchCopies) m_services.sweepLaunchCopies();
        launchTimerTick();
        break;
    case kShellTimer:
        KillTimer(m_hWnd, kShellTimer);
        if (!m_shellConnected) qDebug() << LogWindowEvent << "Shell has not responded yet..";
        break;
    case kCancelTimer:
        KillTimer(m_hWnd, kCancelTimer);
        if (m_connectDialog && m_connectDialog->isCancelled()) {
            m_userCancelled = true;
            requestDestroy();
        } else if (m_connectDialog && !m_connectDialog->isVisible()) {
            qDebug() << LogWindowEvent << "Stopping timer";
        } else {
            SetTimer(m_hWnd, kCancelTimer, kCancelPeriodMs, nullptr);
        }
        break;
    default:
        break;
    }
    return 0;
}
