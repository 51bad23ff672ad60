#include "ShellTray.h"

#include "SessionNotify.h"
#include "ShellConnection.h"
#include "ShellLaunch.h"
#include "ShellState.h"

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

std::atomic<HWND> g_trayWindow{nullptr};
UINT g_shellHookMessage = 0;
// RunAll may show a message box, whose modal loop delivers further ShellInit ticks.
bool g_runningHeldLaunches = false;

// The block of a delayed system menu, freed by the tray window.
struct DelayedMenu {
    HWND window;
    int x;
    int y;
};


LRESULT OnUpdateFocus(WPARAM wParam, LPARAM lParam)
{
    if (wParam && lParam == UPDATE_POPUPMENU) {
        DelayedMenu* menu = reinterpret_cast<DelayedMenu*>(wParam);
        VEK_LOG("Delayed PKT_POPUPSYSTEMMENU\n");
        ShowSystemMenuAt(menu->window, menu->x, menu->y);
        delete menu;
        Shell().lastPollTick = 0;
        return 1;
    }
    VEK_LOG("WM_UPDATE_FOCUS 0x%lx/%ld: window tracking not yet handled\n", static_cast<unsigned long>(wParam),
            static_cast<long>(lParam));
    return 1;
}

void OnShellInitTimer(HWND window)
{
    VEK_LOG("TIMER=ShellInit\n");
    ExecutionQueue& queue = TheExecutionQueue();
    if (!queue.IsDone() || g_runningHeldLaunches)
        return;
    KillTimer(window, kShellInitTimerId);
    g_runningHeldLaunches = true;
    queue.RunAll();
    g_runningHeldLaunches = false;
}

} // namespace

LRESULT CALLBACK ShellTrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == GetPerfMessage())
        VEK_LOG("PERF: %d/%d\n", static_cast<int>(wParam), static_cast<int>(lParam));
    if (message == GetUpdateMessage())
        return OnUpdateFocus(wParam, lParam);
    if (message == GetDebugMessage())
        return 1;
    if (g_shellHookMessage && message == g_shellHookMessage) {
        VEK_LOG("TrayMessage 0x%x 0x%lx: shell-hook window messages not yet handled\n",
                static_cast<unsigned>(wParam), static_cast<unsigned long>(lParam));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_WTSSESSION_CHANGE:
        SessionNotify(static_cast<DWORD>(wParam), static_cast<DWORD>(lParam));
        break;
    case kRestartShellInitMessage:
        SetTimer(window, kShellInitTimerId, kShellInitTimerMs, nullptr);
        return 0;
    case WM_DESTROY:
        VEK_LOG("WM_DESTROY\n");
        return 0;
    case WM_CLOSE:
        VEK_LOG("WM_CLOSE\n");
        break;
    case WM_QUERYENDSESSION:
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
        if (wParam == kShellInitTimerId)
            OnShellInitTimer(window);
        break;
    case WM_COPYDATA: {
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        VEK_LOG("WM_COPYDATA %d from hWnd=0x%lx\n", data ? static_cast<int>(data->dwData) : -1,
                static_cast<unsigned long>(wParam));
        if (data && (data->dwData == 1 || data->dwData == 3)) {
            VEK_LOG("Notification-area commands not yet handled\n");
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CreateTaskbar()
{
    ShellState& shell = Shell();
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
    g_trayWindow = window;
    if (window) {
        WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
        g_shellHookMessage = ShellHook::RegisterShellHookWindow(window);
    } else {
        VEK_LOG("NULL HWND!");
    }
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    if (window)
        SetTimer(window, kShellInitTimerId, kShellInitTimerMs, nullptr);
    VEK_LOG("Custom Taskbar created\n");
}

HWND ShellTrayWindow() { return g_trayWindow; }

void RestartShellInitTimer()
{
    HWND window = g_trayWindow;
    if (window)
        PostMessageW(window, kRestartShellInitMessage, 0, 0);
}

void PostDelayedSystemMenu(HWND window, int x, int y)
{
    HWND tray = g_trayWindow;
    if (!tray)
        return;
    DelayedMenu* menu = new DelayedMenu{window, x, y};
    if (!PostMessageW(tray, GetUpdateMessage(), reinterpret_cast<WPARAM>(menu), UPDATE_POPUPMENU))
        delete menu;
}

void OnTrayGetRectAnswer(const TrayGetRectAnswer& answer)
{
    VEK_LOG("PKT_TRAY_GETRECT: (%d/%d)-(%d/%d): icon rectangles not yet handled\n", static_cast<int>(answer.left),
            static_cast<int>(answer.top), static_cast<int>(answer.right), static_cast<int>(answer.bottom));
}

void OnTrayResult(const TrayResult& result)
{
    VEK_LOG("PKT_TRAY_RESULT: ret=%d/lastError=%d: icon results not yet handled\n", static_cast<int>(result.result),
            static_cast<int>(result.errorCode));
}

void ResetShellTrayForTests()
{
    g_trayWindow = nullptr;
    g_runningHeldLaunches = false;
}
