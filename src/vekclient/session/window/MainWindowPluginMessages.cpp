// The plug-in's registered messages (own seamless mode only). The plug-in sends them with
// SendMessageW from its threads; they run here on the window's thread.
#include "session/window/CMainWindow.h"

#include "app/log/LogCategory.h"
#include "app/util/Environment.h"
#include "session/registry/SessionRegistry.h"
#include "session/window/QuitLock.h"


// Answers of "VEKAPPQUITOK" for the plug-in: 0 disconnect (with time-out), 1 quit at once,
// 2 ask again after a short wait, 3 keep the session.
LRESULT CMainWindow::OnVEKQuitOk(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKQuitOk";
    QuitLock lock(m_quitMutex);
    if (!lock.held()) qDebug() << LogVEKSeamless << "quit lock not taken";
    ShowWindow(m_hWnd, SW_HIDE);
    if (m_axHost) ShowWindow(m_axHost, SW_HIDE);
    m_hiddenForQuit = true;

    LRESULT answer = 0;
    if (!m_parkedRequest.isEmpty()) {
        // A request parked at an earlier question keeps the session. It is looked at before the
        // shutdown is announced: once announced, no request is taken for the rest of the session.
        m_quitRetries = 0;
        answer = 3;
    } else {
        SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Failed;
        m_registry.announceShutdown(&outcome);
        switch (outcome) {
        case SessionRegistry::Announcement::Announced:
        case SessionRegistry::Announcement::NotServer: // nobody can hand this session anything
            m_quitRetries = 0;
            answer = 0;
            break;
        case SessionRegistry::Announcement::RequestPending:
            // Another client's launch waits: the session stays, and the request that the launch
            // timer reads while the window is hidden goes to the plug-in at the tick after.
            m_quitRetries = 0;
            answer = 3;
            break;
        case SessionRegistry::Announcement::Failed:
            // The registry is busy or could not be read: whether a launch waits is unknown. Ask
            // the plug-in to come back, a bounded number of times.
            answer = ++m_quitRetries <= kQuitRetryLimit ? 2 : 0;
            break;
        }
    }
    if (answer == 3) m_parkedPending = true;
    if (!m_live) answer = 1;
    // The plug-in is on its way out: a request handed to it now would start nowhere.
    if (answer == 0 || answer == 1) m_leaving = true;
    qDebug() << LogVEKSeamless << "OnVEKQuitOk answer" << static_cast<int>(answer);
    return answer;
}

LRESULT CMainWindow::OnVEKQuit(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKQuit";
    ShowWindow(m_hWnd, SW_HIDE);
    if (m_axHost) ShowWindow(m_axHost, SW_HIDE);
    return 1;
}

LRESULT CMainWindow::OnVEKConnect(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKConnect";
    m_shellConnected = true;
    m_launchesReady = true;
    if (m_services.clipAll) m_services.clipAll();
    LeaveRemoteAppPreview();
    return 0;
}

LRESULT CMainWindow::OnVEKDisconnectTimeout(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKDisconnectTimeout";
    return 0;
}

LRESULT CMainWindow::OnVEKDisconnectTimeoutImmediate(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKDisconnectTimeoutImmediate";
    return 0;
}

LRESULT CMainWindow::OnVEKTaskbarIcon(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKTaskbarIcon";
    return 0;
}

LRESULT CMainWindow::OnVEKHello(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    qDebug() << LogVEKSeamless << "OnVEKHello" << static_cast<qulonglong>(wParam) << static_cast<qlonglong>(lParam);
    if (!m_ownSeamless || m_helloDone) return 0;
    m_clientHelloVersion = static_cast<int>(wParam);
    m_serverHelloVersion = static_cast<int>(lParam);
    if (wParam == 0) {
        m_helloDone = true;
        hideFromTaskbar(m_hWnd);
    }
    if (m_serverHelloVersion > 10000) {
        m_shellConnected = true;
        requestClose();
    }
    return 0;
}

void CMainWindow::hideFromTaskbar(HWND window) {
    removeTaskbarButton(window);
    ShowWindow(window, SW_HIDE);
    LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    exStyle = (exStyle & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
    SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle);
    ShowWindow(window, SW_SHOWNA);
}
