#pragma once
// The session window "TscShellContainerClass": it hosts the RDP control in an "AtlAxWinLic90"
// child window, is the sink of the control's events, owns the session's timers and answers the
// plug-in's registered messages. The plug-in finds it by its class name and subclasses it.
//
// Two rules keep the window procedure safe:
// - Nothing unwinds through it: every control call answers an HRESULT that is handled where it
//   happens (a failed Connect ends the session with a text for the run loop).
// - The window is never destroyed inside a call of the control (an event): the destroy is posted
//   and runs from the message loop once the control's call has returned, and the control's library
//   is freed only after the loop (CHostActiveXModule::PostMessageLoop).
#include "app/control/RdpControlInterfaces.h"
#include "session/apply/ControlSettingsSession.h"
#include "session/preview/StatusWindow.h"
#include "session/registry/SessionRegistry.h"
#include "app/com/ComPtr.h"
#include "session/host/DispEventSink.h"
#include "session/host/WindowImpl.h"
#include "session/window/SessionServices.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <windows.h>

class ConnectDialog;
class RdpControlLibrary;
struct CommandLineOptions;
namespace GovaConfig { class Items; }
namespace vekhost { class ExeModule; }

using MainWindowTraits = vekhost::WindowTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW>;

// The mode, the settings transfer and their members come from ControlSettingsSession; the window
// supplies the window operations it needs.
class CMainWindow : public vekhost::WindowImpl<CMainWindow, MainWindowTraits>, public ControlSettingsSession {
public:
    static constexpr UINT_PTR kLaunchTimer = 1;
    static constexpr UINT_PTR kShellTimer = 2;
    static constexpr UINT_PTR kCancelTimer = 3;
    static constexpr UINT kCancelPeriodMs = 100;
    // The plug-in's idle timer on this window: when it fires, the plug-in looks whether anything
    // remote is left and, with nothing, asks the quit question ("VEKAPPQUITOK").
    static constexpr UINT_PTR kPluginIdleTimer = 443322;
    static constexpr int kPreviewWidth = 480, kPreviewHeight = 196;
    static constexpr int kDetailsWidth = 800, kDetailsHeight = 600;
    // Posted by every path that ends the session; handled from the message loop.
    static constexpr UINT kPostedDestroy = WM_APP + 0x51;

    CMainWindow(vekhost::ExeModule& module, RdpControlLibrary& library, SessionRegistry& registry,
                SessionServices services);
    ~CMainWindow() override;

    static vekhost::WindowClassInfo GetWndClassInfo();

    VEK_BEGIN_MSG_MAP(CMainWindow)
        VEK_MESSAGE_HANDLER(WM_CREATE, OnCreate)
        VEK_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        VEK_MESSAGE_HANDLER(WM_SIZE, OnSize)
        VEK_MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
        VEK_MESSAGE_HANDLER(WM_CLOSE, OnClose)
        VEK_MESSAGE_HANDLER(WM_TIMER, OnTimer)
        VEK_MESSAGE_HANDLER(WM_SETFOCUS, OnFocus)
        VEK_MESSAGE_HANDLER(WM_DEVICECHANGE, OnDeviceChange)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.quitOk, OnVEKQuitOk)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.quit, OnVEKQuit)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.connected, OnVEKConnect)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.disconnectTimeout, OnVEKDisconnectTimeout)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.disconnectTimeoutImmediate,
                               OnVEKDisconnectTimeoutImmediate)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.taskbarIcon, OnVEKTaskbarIcon)
        VEK_MESSAGE_HANDLER_IF(m_messages.allRegistered(), m_messages.hello, OnVEKHello)
        VEK_MESSAGE_HANDLER(WM_USER, OnCustomDetails)
        VEK_MESSAGE_HANDLER(WM_USER + 1, OnCustomCancel)
        VEK_MESSAGE_HANDLER(kPostedDestroy, OnPostedDestroy)
    VEK_END_MSG_MAP()

    // ---- Life cycle (module and run loop) ----
    // Ends the session: the window is destroyed from the message loop, never inside the caller.
    void requestDestroy();
    bool unloadPending() const { return m_unloadControlAfterLoop; }
    // The steps of WM_DESTROY (once): sink, host, container, lock, WM_QUIT.
    void teardown();

    // ---- Connecting, timers, full screen ----
    bool ConnectSession(GovaConfig::Items* settings, bool ownModeRequested);
    void hideByRegion();
    void showByRegion();
    static void setDecorations(HWND window, bool show);
    static void setScrollbars(HWND window, bool show);
    void updateFrameSize(bool force) override;
    void AdjustClientSize();
    void resizeMainWindow(int width, int height) override;
    void preparePluginForOwnMode() override;
    void setFullScreenFrame(const QRect& rect, bool full);
    void GoFullScreen(const QRect& rect);
    void LeaveFullScreen();
    void EnterRemoteAppPreview(bool force) override;
    void LeaveRemoteAppPreview();
    int windowCenterX() const;
    int windowCenterY() const;
    static void hideFromTaskbar(HWND window);

    HWND axHost() const { return m_axHost; }
    const AxPropertyApplier& applier() const { return m_applier; }
    CStatusWindow& preview() { return m_preview; }
    ConnectDialog* connectDialog() const { return m_connectDialog.get(); }
    const VekAppMessageNumbers& messageNumbers() const { return m_messages; }
    // The plug-in's messages are registered when the mode turns out to be the own seamless mode.
    void registerPluginMessages() { m_messages.registerAll(); }
    int clientHelloVersion() const { return m_clientHelloVersion; }
    int serverHelloVersion() const { return m_serverHelloVersion; }

    // ---- Results the run loop reads after the session ----
    int32_t m_lastDisconnectReason = -1;
    QString m_disconnectText;
    QString m_remoteAppErrorText;
    bool m_userCancelled = false;

    // ---- Session state ----
    // The settings session's members that the module, the run loop and tests set or read.
    using ControlSettingsSession::m_settings;
    using ControlSettingsSession::m_fallback;
    using ControlSettingsSession::m_ownModeRequested;
    using ControlSettingsSession::m_fullScreenRect;
    using ControlSettingsSession::m_frameExtra;
    using ControlSettingsSession::m_maxTrackSize;
    bool m_live = true;
    CommandLineOptions* m_options = nullptr;
    bool m_inPreview = false;
    WINDOWPLACEMENT m_savedPlacement{};
    QSize m_minTrackSize{-1, -1};
    QSize m_detailsSize{-1, -1};
    bool m_hiddenForQuit = false;
    bool m_parkedPending = false;
    // A request read while the window hid for quitting. It stays pending in the registry (its
    // client is told nothing yet) until a later tick hands it on.
    QString m_parkedRequest;
    bool m_shellConnected = false;
    // Other clients' launch requests are served only once the session can start programs: in TS
    // RemoteApp from OnConnected, in the own mode from the plug-in's "VEKAPPCONNECTED". Until then
    // they wait in the registry.
    bool m_launchesReady = false;
    // The plug-in was answered that it may go (quit answer 0 or 1): nothing is handed to it again.
    bool m_leaving = false;
    // The session window's handle is in the registry's record; timer 1 publishes it when the
    // registry was busy at the window's creation.
    bool m_windowPublished = false;
    QString m_lastUserName;

    // Timer 1's period and timer 2's delay, from the application settings at ConnectSession.
    UINT m_launchPeriodMs = 500;
    UINT m_shellTimeoutMs = 30000;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnFocus(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnDeviceChange(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKQuitOk(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKQuit(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKConnect(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKDisconnectTimeout(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKDisconnectTimeoutImmediate(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKTaskbarIcon(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnVEKHello(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnCustomDetails(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnCustomCancel(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnPostedDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

    // Control events.
    HRESULT OnConnecting(vekhost::EventArgs& args);
    HRESULT OnConnected(vekhost::EventArgs& args);
    HRESULT OnLoginComplete(vekhost::EventArgs& args);
    HRESULT OnDisconnected(vekhost::EventArgs& args);
    HRESULT OnEnterFullScreen(vekhost::EventArgs& args);
    HRESULT OnLeaveFullScreen(vekhost::EventArgs& args);
    HRESULT OnChannelReceivedData(vekhost::EventArgs& args);
    HRESULT OnRequestGoFullScreen(vekhost::EventArgs& args);
    HRESULT OnRequestLeaveFullScreen(vekhost::EventArgs& args);
    HRESULT OnFatalError(vekhost::EventArgs& args);
    HRESULT OnWarning(vekhost::EventArgs& args);
    HRESULT OnRemoteDesktopSizeChange(vekhost::EventArgs& args);
    HRESULT OnIdleTimeoutNotification(vekhost::EventArgs& args);
    HRESULT OnRequestContainerMinimize(vekhost::EventArgs& args);
    HRESULT OnConfirmClose(vekhost::EventArgs& args);
    HRESULT OnReceivedTSPublicKey(vekhost::EventArgs& args);
    HRESULT OnAutoReconnecting(vekhost::EventArgs& args);
    HRESULT OnAuthenticationWarningDisplayed(vekhost::EventArgs& args);
    HRESULT OnAuthenticationWarningDismissed(vekhost::EventArgs& args);
    HRESULT OnRemoteProgramResult(vekhost::EventArgs& args);
    HRESULT OnRemoteProgramDisplayed(vekhost::EventArgs& args);
    HRESULT OnLogonError(vekhost::EventArgs& args);
    HRESULT OnFocusReleased(vekhost::EventArgs& args);
    HRESULT OnUserNameAcquired(vekhost::EventArgs& args);
    HRESULT OnMouseInputModeChanged(vekhost::EventArgs& args);
    HRESULT OnServiceMessageRecieved(vekhost::EventArgs& args);

    static const vekhost::EventEntry<CMainWindow> kEvents[26];

    void setIcons();
    void hideConnectDialog();
    void requestClose();
    void launchTimerTick();
    void serveLaunchRequests();
    void askQuitAgain();
    SessionRegistry::Delivery deliverLaunchRequest(const SessionRecord& request);
    // False when the control has no remote-program interface or refused the start.
    bool startProgram(const QString& program, const QString& arguments, const QString& workingDirectory);
    QString settingValue(const char* key) const;
    bool settingStored(const char* key) const;
    void computeFullScreenTarget();
    void setWindowSize(const QSize& size);

    vekhost::ExeModule& m_module;
    RdpControlLibrary& m_library;
    SessionRegistry& m_registry;
    SessionServices m_services;
    vekhost::DispEventSink<CMainWindow> m_sink;

    HWND m_axHost = nullptr;
    vekhost::ComPtr<IUnknown> m_container;
    CStatusWindow m_preview;
    HRGN m_hideRegion = nullptr;
    HANDLE m_quitMutex = nullptr;
    std::unique_ptr<ConnectDialog> m_connectDialog;
    bool m_cancelFlag = false;
    int m_desktopFullScreenCounter = 1;
    int m_clientHelloVersion = -1;
    int m_serverHelloVersion = -1;
    bool m_helloDone = false;
    // Quit questions answered "ask again" because the registry could not be read.
    int m_quitRetries = 0;
    static constexpr int kQuitRetryLimit = 20;
    bool m_destroyPosted = false;
    bool m_unloadControlAfterLoop = false;
    bool m_tornDown = false;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};
