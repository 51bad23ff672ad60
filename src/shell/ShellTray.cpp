/*
 * Creates and runs the shell's tray window, whose procedure dispatches every message that reaches
 * the shell. Registered message numbers (performance, update, debug, shell hook) are compared
 * first, since they are only known at run time. Fixed messages then go through the switch, and
 * anything not answered falls to the tray object's default procedure. The ShellInit timer, started
 * by CreateTaskbar and restarted through a posted private message, polls the execution queue and
 * runs the held launches once it is done.
 */
#include "ShellTray.h"

#include "SessionNotify.h"
#include "ShellConnection.h"
#include "ShellLaunch.h"
#include "ShellState.h"
#include "TrayIcons.h"
#include "TrayMessages.h"
#include "VekWinShellTray.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/ShellHookWindow.h>
#include <libcommon/WindowUtils.h>

#include <shellhook/ShellHook.h>

#include <atomic>
#include <wtsapi32.h>

namespace {

constexpr wchar_t kTrayClass[] = L"Shell_TrayWnd";
constexpr wchar_t kTrayTitle[] = L"shelltray";
// Private to this window class: "start the ShellInit timer again" (posted from the read thread,
// since a timer can only be set by the window's own thread).
constexpr UINT kRestartShellInitMessage = WM_APP + 1;

// Written on the task thread by CreateTaskbar and read from other threads through ShellTrayWindow
// and RestartShellInitTimer, hence atomic.
std::atomic<HWND> g_trayWindow{nullptr};
// Zero until RegisterShellHookWindow succeeds; the procedure tests for zero so that no message is
// taken for the hook message before then.
UINT g_shellHookMessage = 0;
// RunAll may show a message box, whose modal loop delivers further ShellInit ticks.
bool g_runningHeldLaunches = false;

void OnShellInitTimer(HWND window)
{
    VEK_LOG("TIMER=ShellInit\n");
    ExecutionQueue& queue = TheExecutionQueue();
    // Keeps ticking until the queue is done; the flag turns ticks that arrive during RunAll into
    // no-ops, so RunAll is never entered twice.
    if (!queue.IsDone() || g_runningHeldLaunches)
        return;
    // The timer is killed before RunAll, so the held launches run once per start of the timer;
    // RestartShellInitTimer starts it again.
    KillTimer(window, kShellInitTimerId);
    g_runningHeldLaunches = true;
    queue.RunAll();
    g_runningHeldLaunches = false;
}

// What every message that the procedure does not answer itself ends in.
LRESULT DefaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    VEK_LOG("Invoking original window procedure\n");
    const LRESULT answer = TheShellTray().DefaultWindowProc(window, message, wParam, lParam);
    VEK_LOG("ShellTrayWindowProc returns..\n");
    return answer;
}

} // namespace

LRESULT CALLBACK ShellTrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Performance messages are only logged and then go on through the rest of the procedure.
    if (message == GetPerfMessage())
        VEK_LOG("PERF: %d/%d\n", static_cast<int>(wParam), static_cast<int>(lParam));
    if (message == GetUpdateMessage())
        return OnUpdateFocusMessage(wParam, lParam);
    if (message == GetDebugMessage())
        return OnDebugFocusMessage(wParam, lParam);
    if (g_shellHookMessage && message == g_shellHookMessage) {
        LRESULT answer = 0;
        // Shell-hook messages the handler does not claim get the default processing.
        if (OnShellHookMessage(wParam, lParam, &answer))
            return answer;
        return DefaultProcessing(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_WTSSESSION_CHANGE:
        SessionNotify(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
        // Goes on to the default processing after SessionNotify.
        break;
    case kRestartShellInitMessage:
        // SetTimer with an ID already in use replaces that timer, so a restart while it still
        // ticks adds no second one.
        SetTimer(window, kShellInitTimerId, kShellInitTimerMs, nullptr);
        return 0;
    case WM_DESTROY:
        VEK_LOG("WM_DESTROY\n");
        // Answered here without posting WM_QUIT, so UpdateWindowTask keeps pumping.
        return 0;
    case WM_CLOSE:
        VEK_LOG("WM_CLOSE\n");
        break;
    case WM_QUERYENDSESSION:
        // The client hears of the session's end first; answering 1 lets the session end.
        SendEmptyToClient(PKT_ENDSESSION);
        VEK_LOG("WM_QUERYENDSESSION (0x%lx) 0x%lx\n", static_cast<unsigned long>(wParam),
                static_cast<unsigned long>(lParam));
        return 1;
    case WM_ENDSESSION:
        VEK_LOG("WM_ENDSESSION 0x%lx 0x%lx\n", static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam));
        return 0;
    case WM_POWERBROADCAST:
        VEK_LOG("WM_POWERBROADCAST (0x%lx) 0x%lx\n", static_cast<unsigned long>(wParam),
                static_cast<unsigned long>(lParam));
        return 0;
    case WM_TIMER:
        VEK_LOG("WM_TIMER\n");
        // Other timers go on to the default processing.
        if (wParam == kShellInitTimerId)
            OnShellInitTimer(window);
        break;
    case WM_COPYDATA: {
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        VEK_LOG("WM_COPYDATA %d from hWnd=0x%lx\n", data ? static_cast<int>(data->dwData) : -1,
                static_cast<unsigned long>(wParam));
        LRESULT answer = 0;
        // Blocks that are not notification-area commands go on to the default processing.
        if (OnTrayCopyData(wParam, data, &answer))
            return answer;
        break;
    }
    default:
        break;
    }
    return DefaultProcessing(window, message, wParam, lParam);
}

void CreateTaskbar()
{
    ShellState& shell = Shell();
    // Set even if creation fails below; RunIconCommand refuses icon commands only when this flag
    // is false.
    shell.taskbarAlive = true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &ShellTrayWindowProc;
    windowClass.hInstance = shell.instance ? shell.instance : GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kTrayClass;
    RegisterClassExW(&windowClass);

    HWND window = CreateWindowExW(0, kTrayClass, kTrayTitle, WS_THICKFRAME, 0, 0, 64, 64, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    // Stored even when null, so ShellTrayWindow reports a failed creation as null.
    g_trayWindow = window;
    if (window) {
        WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
        g_shellHookMessage = ShellHook::RegisterShellHookWindow(window);
    } else {
        VEK_LOG("NULL HWND!");
    }
    // Broadcast even without a window; programs take TaskbarCreated as the cue to add their
    // notification icons again.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    if (window)
        SetTimer(window, kShellInitTimerId, kShellInitTimerMs, nullptr);
    VEK_LOG("Custom Taskbar created\n");
}

HWND ShellTrayWindow() { return g_trayWindow; }

void RestartShellInitTimer()
{
    HWND window = g_trayWindow;
    // Before CreateTaskbar, or after a failed creation, there is no window and the restart is
    // dropped.
    if (window)
        PostMessageW(window, kRestartShellInitMessage, 0, 0);
}

void ResetShellTrayForTests()
{
    // g_shellHookMessage keeps its value.
    g_trayWindow = nullptr;
    g_runningHeldLaunches = false;
}
