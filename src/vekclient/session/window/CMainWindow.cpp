#include "session/window/CMainWindow.h"

#include "app/control/RdpControlLibrary.h"
#include "app/log/LogCategory.h"
#include "app/util/IconConversion.h"
#include "dialogs/small/ConnectDialog.h"
#include "session/host/AxHost.h"
#include "session/host/ExeModule.h"
#include "session/registry/SessionRegistry.h"

#include <QImage>

using vekhost::EventArgs;
using vekhost::EventEntry;

namespace {
const VARTYPE kLong1[] = {VT_I4};
const VARTYPE kLong2[] = {VT_I4, VT_I4};
const VARTYPE kText1[] = {VT_BSTR};
const VARTYPE kText2[] = {VT_BSTR, VT_BSTR};
const VARTYPE kBool1[] = {VT_BOOL};
const VARTYPE kBoolOut[] = {VT_BYREF | VT_BOOL};
const VARTYPE kKey[] = {VT_BSTR, VT_BYREF | VT_BOOL};
const VARTYPE kReconnect[] = {VT_I4, VT_I4, VT_BYREF | VT_I4};
const VARTYPE kProgramResult[] = {VT_BSTR, VT_I4, VT_BOOL};
const VARTYPE kDisplayed[] = {VT_BOOL, VT_UI4};
} // namespace

const EventEntry<CMainWindow> CMainWindow::kEvents[26] = {
    {rdpevents::kConnecting, nullptr, 0, &CMainWindow::OnConnecting},
    {rdpevents::kConnected, nullptr, 0, &CMainWindow::OnConnected},
    {rdpevents::kLoginComplete, nullptr, 0, &CMainWindow::OnLoginComplete},
    {rdpevents::kDisconnected, kLong1, 1, &CMainWindow::OnDisconnected},
    {rdpevents::kEnterFullScreen, nullptr, 0, &CMainWindow::OnEnterFullScreen},
    {rdpevents::kLeaveFullScreen, nullptr, 0, &CMainWindow::OnLeaveFullScreen},
    {rdpevents::kChannelReceivedData, kText2, 2, &CMainWindow::OnChannelReceivedData},
    {rdpevents::kRequestGoFullScreen, nullptr, 0, &CMainWindow::OnRequestGoFullScreen},
    {rdpevents::kRequestLeaveFullScreen, nullptr, 0, &CMainWindow::OnRequestLeaveFullScreen},
    {rdpevents::kFatalError, kLong1, 1, &CMainWindow::OnFatalError},
    {rdpevents::kWarning, kLong1, 1, &CMainWindow::OnWarning},
    {rdpevents::kRemoteDesktopSizeChange, kLong2, 2, &CMainWindow::OnRemoteDesktopSizeChange},
    {rdpevents::kIdleTimeoutNotification, nullptr, 0, &CMainWindow::OnIdleTimeoutNotification},
    {rdpevents::kRequestContainerMinimize, nullptr, 0, &CMainWindow::OnRequestContainerMinimize},
    {rdpevents::kConfirmClose, kBoolOut, 1, &CMainWindow::OnConfirmClose},
    {rdpevents::kReceivedTSPublicKey, kKey, 2, &CMainWindow::OnReceivedTSPublicKey},
    {rdpevents::kAutoReconnecting, kReconnect, 3, &CMainWindow::OnAutoReconnecting},
    {rdpevents::kAuthenticationWarningDisplayed, nullptr, 0, &CMainWindow::OnAuthenticationWarningDisplayed},
    {rdpevents::kAuthenticationWarningDismissed, nullptr, 0, &CMainWindow::OnAuthenticationWarningDismissed},
    {rdpevents::kRemoteProgramResult, kProgramResult, 3, &CMainWindow::OnRemoteProgramResult},
    {rdpevents::kRemoteProgramDisplayed, kDisplayed, 2, &CMainWindow::OnRemoteProgramDisplayed},
    {rdpevents::kLogonError, kLong1, 1, &CMainWindow::OnLogonError},
    {rdpevents::kFocusReleased, kLong1, 1, &CMainWindow::OnFocusReleased},
    {rdpevents::kUserNameAcquired, kText1, 1, &CMainWindow::OnUserNameAcquired},
    {rdpevents::kMouseInputModeChanged, kBool1, 1, &CMainWindow::OnMouseInputModeChanged},
    {rdpevents::kServiceMessageReceived, kText1, 1, &CMainWindow::OnServiceMessageRecieved},
};

CMainWindow::CMainWindow(vekhost::ExeModule& module, RdpControlLibrary& library, SessionRegistry& registry,
                         SessionServices services)
    : m_module(module), m_library(library), m_registry(registry), m_services(std::move(services)),
      m_sink(this, DIID_IMsTscAxEvents, kEvents), m_quitMutex(CreateMutexW(nullptr, FALSE, nullptr)),
      m_connectDialog(new ConnectDialog(nullptr)) {}

CMainWindow::~CMainWindow() {
    qDebug() << LogTermination << "~CMainWindow";
    // A window still up (its loop was left early) tears down while every member still lives.
    if (m_hWnd && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    m_connectDialog.reset();
    if (m_quitMutex) CloseHandle(m_quitMutex);
    m_applier.release();
    if (m_bigIcon) DestroyIcon(m_bigIcon);
    if (m_smallIcon) DestroyIcon(m_smallIcon);
}

vekhost::WindowClassInfo CMainWindow::GetWndClassInfo() {
    return {L"TscShellContainerClass", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
            reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), IDC_ARROW};
}

void CMainWindow::requestDestroy() {
    if (m_destroyPosted || !m_hWnd) return;
    m_destroyPosted = PostMessageW(m_hWnd, kPostedDestroy, 0, 0) != FALSE;
    if (!m_destroyPosted) {
        // A full queue: ending the session now beats a window that never closes (the control's
        // library stays loaded until after the loop either way).
        qDebug() << LogWindowEvent << "requestDestroy: could not post" << GetLastError();
        ::DestroyWindow(m_hWnd);
    }
}

LRESULT CMainWindow::OnPostedDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    ::DestroyWindow(m_hWnd);
    return 0;
}

LRESULT CMainWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogWindowEvent << "OnCreate";
    m_module.Lock();
    RECT client{};
    GetClientRect(m_hWnd, &client);
    qDebug() << LogWindowing << "create axwnd:" << client.left << client.top << client.right << client.bottom;
    m_axHost = CreateWindowExW(0, vekhost::kAxWinLicClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                               client.bottom, m_hWnd, reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
    // Without the host nothing can connect or close the window: creation fails like the others.
    HRESULT hr = m_axHost ? vekhost::AxAttachControl(m_library.instance(), m_axHost, m_container.Put())
                          : HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_CANNOT_FIND_WND_CLASS);
    if (SUCCEEDED(hr)) hr = m_sink.Advise(m_library.instance());
    if (FAILED(hr)) {
        qDebug() << LogWindowEvent << "OnCreate failed" << QString::number(static_cast<ulong>(hr), 16);
        if (m_services.messageBox)
            m_services.messageBox(m_hWnd, QStringLiteral("Could not initialize ActiveX control."),
                              QStringLiteral("Error"), MB_ICONHAND);
        return -1;
    }

    // The eight interfaces in their order; the applier holds a reference on each, released at
    // teardown before the control's library can go.
    HRESULT pointers = m_applier.attach(m_library.client(), m_library.nonScriptable(), m_library.remoteProgram(),
                                        m_library.redirectionInfo());
    if (FAILED(pointers))
        qDebug() << LogActiveX << "control interfaces missing" << QString::number(static_cast<ulong>(pointers), 16);

    SetFocus(m_axHost);
    setIcons();
    ConnectSession(m_settings, m_ownModeRequested);
    return 0;
}

void CMainWindow::setIcons() {
    const QImage logo(QStringLiteral(":/images/images/AppLogo.png"));
    if (logo.isNull()) {
        qDebug() << LogWindowing << "AppLogo image missing";
        return;
    }
    IconHandle big = iconFromImage(logo.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    IconHandle small = iconFromImage(logo.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The window keeps using the icons it was given: they live as long as this object.
    if (big) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
        if (m_bigIcon) DestroyIcon(m_bigIcon);
        m_bigIcon = big.release();
    }
    if (small) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
        if (m_smallIcon) DestroyIcon(m_smallIcon);
        m_smallIcon = small.release();
    }
}

void CMainWindow::requestClose() {
    if (!m_applier.client()) return;
    ControlCloseStatus status = controlCloseCanProceed;
    HRESULT hr = m_applier.client()->RequestClose(&status);
    if (FAILED(hr)) qDebug() << LogActiveX << "RequestClose failed" << QString::number(static_cast<ulong>(hr), 16);
}

LRESULT CMainWindow::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogWindowEvent << "OnClose";
    requestClose();
    return 1;
}

LRESULT CMainWindow::OnFocus(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogWindowEvent << "OnFocus";
    if (m_axHost) SetFocus(m_axHost);
    return 1;
}

LRESULT CMainWindow::OnDeviceChange(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    qDebug() << LogWindowEvent << "OnDeviceChange";
    if (m_applier.nonScriptable()) m_applier.nonScriptable()->NotifyRedirectDeviceChange(wParam, lParam);
    return 1;
}

LRESULT CMainWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    qDebug() << LogWindowEvent << "OnDestroy";
    teardown();
    return 0;
}

// Some systems free a window whose WM_CREATE failed without sending it WM_DESTROY; the module
// then runs the teardown itself, so the loop still ends and the control is still let go.
void CMainWindow::teardown() {
    if (m_tornDown) return;
    m_tornDown = true;
    // Every way the window goes (Cancel in the connecting dialog, a failed RemoteApp start, a
    // disconnection) passes here; the module itself lives until the process ends.
    RestoreCertHash();
    if (m_hWnd) {
        KillTimer(m_hWnd, kLaunchTimer);
        KillTimer(m_hWnd, kShellTimer);
        KillTimer(m_hWnd, kCancelTimer);
    }
    if (m_ownSeamless && m_live) {
        qDebug() << LogTermination << "0";
        if (m_services.virtualChannelExit) m_services.virtualChannelExit();
    }
    qDebug() << LogTermination << "1";
    m_applier.release();
    qDebug() << LogTermination << "2";
    m_sink.Unadvise();
    qDebug() << LogTermination << "9";
    if (m_axHost && IsWindow(m_axHost) && ::DestroyWindow(m_axHost)) m_axHost = nullptr;
    qDebug() << LogTermination << "10";
    qDebug() << LogTermination << "11";
    m_container.Reset();
    // The control's library goes only after the message loop: a control call may still be on
    // the stack below this message (and the control's own windows get their last messages).
    qDebug() << LogTermination << "12";
    m_unloadControlAfterLoop = true;
    qDebug() << LogTermination << "13";
    qDebug() << LogTermination << "GetLockCount:" << m_module.GetLockCount();
    // One WM_QUIT only: the module posts one when its last lock goes, and a second one would be
    // left in the queue to end the next modal loop (the error box after the session) at once.
    if (m_module.Unlock() != 0)
        PostQuitMessage(0);
}
