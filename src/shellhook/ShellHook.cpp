// The global window hook. Windows maps this library into every process of the desktop whose
// threads handle sent messages, so all state is per process except the notify window, which the
// installing process publishes through a shared section.

#include <shellhook/ShellHook.h>

#include "SrwLockGuard.h"
#include "TrackedWindowList.h"

#include <libcommon/DebugLog.h>

#include <atomic>
#include <cstdint>

namespace {

// One copy for all processes that map this file (the section is marked shared). Initialised so
// that the compiler emits it into the named section rather than into .bss.
HWND g_notifyWindow __attribute__((section(".hooksha"), shared)) = nullptr;

HINSTANCE g_module = nullptr;
SRWLOCK g_hookLock = SRWLOCK_INIT;
HHOOK g_hook = nullptr; // only in the process that called InstallHook
uint32_t g_debugMask = 0;
TrackedWindowList g_tracked;

std::atomic<UINT> g_seamlessMessage{0};
std::atomic<UINT> g_updateMessage{0};
std::atomic<UINT> g_debugMessage{0};
std::atomic<UINT> g_perfMessage{0};

UINT CachedMessage(std::atomic<UINT>& slot, const wchar_t* name)
{
    // Two threads may both register on first use: RegisterWindowMessageW gives both the same number.
    UINT message = slot.load(std::memory_order_relaxed);
    if (message == 0) {
        message = RegisterWindowMessageW(name);
        slot.store(message, std::memory_order_relaxed);
    }
    return message;
}

HWND NotifyWindow()
{
    // Written by InstallHook in another process at any time: read it whole, once per hook call.
    return static_cast<HWND>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile*>(&g_notifyWindow), nullptr, nullptr));
}

// Only the debug flag word: the hook library never opens a log file.
uint32_t ReadModuleMask()
{
    InitDebugFlags(kShellDebugKey);
    return GetDebugFlags();
}

// The hook must never send to the shell: a send from inside another program's message
// dispatch would stall that program while the shell is busy.
void Post(HWND notify, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (notify)
        PostMessageW(notify, message, wParam, lParam);
}

// A window that would have a taskbar button.
bool MeetsTrackingRule(HWND window)
{
    if (!IsWindowVisible(window))
        return false;
    if (GetAncestor(window, GA_PARENT) != GetDesktopWindow())
        return false;
    LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (GetWindow(window, GW_OWNER))
        return (exStyle & WS_EX_APPWINDOW) != 0;
    return (exStyle & WS_EX_TOOLWINDOW) == 0;
}

// The callers below hold a TrackedWindowList::Guard.
bool TrackWindow(HWND window, HWND notify)
{
    if (!MeetsTrackingRule(window))
        return false;
    if (g_debugMask & kHookDebugTracking)
        Post(notify, GetPerfMessage(), reinterpret_cast<WPARAM>(window), 0);
    return g_tracked.Append(window);
}

void UntrackWindow(HWND window, HWND notify)
{
    if (g_debugMask & kHookDebugTracking)
        Post(notify, GetPerfMessage(), reinterpret_cast<WPARAM>(window), 1);
    g_tracked.Remove(window);
}

bool IsTrackedEvent(HWND window, UINT message, HWND notify)
{
    if (g_tracked.Contains(window)) {
        if (message == WM_DESTROY) {
            UntrackWindow(window, notify);
            return true;
        }
        return message == WM_MOVE || message == WM_SIZE;
    }
    switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
        return TrackWindow(window, notify);
    default:
        // The common path: most messages go to child windows and hidden windows.
        return MeetsTrackingRule(window) && TrackWindow(window, notify);
    }
}

void PostUpdate(const CWPRETSTRUCT& call, HWND notify)
{
    const UINT update = GetUpdateMessage();
    switch (call.message) {
    case WM_MOVE:
        Post(notify, update, 0, UPDATE_MOVED);
        break;
    case WM_SIZE:
        Post(notify, update, 0, call.wParam == SIZE_MINIMIZED ? UPDATE_MINIMIZED : UPDATE_MOVED);
        break;
    case WM_DESTROY:
        Post(notify, update, reinterpret_cast<WPARAM>(call.hwnd), UPDATE_DESTROYED);
        break;
    case WM_CREATE:
        Post(notify, update, reinterpret_cast<WPARAM>(call.hwnd), UPDATE_CREATED);
        if ((g_debugMask & kHookDebugCopies) && call.lParam) {
            const CREATESTRUCTW& create = *reinterpret_cast<const CREATESTRUCTW*>(call.lParam);
            const UINT debug = GetDebugMessage();
            const LPARAM values[] = {
                reinterpret_cast<LPARAM>(create.hInstance), reinterpret_cast<LPARAM>(create.hMenu),
                reinterpret_cast<LPARAM>(create.hwndParent), create.cy, create.cx, create.y, create.x,
                create.style, static_cast<LPARAM>(create.dwExStyle), 0};
            for (LPARAM value : values)
                Post(notify, debug, 1, value);
        }
        break;
    default:
        break;
    }
}

// The shell asks the thread that owns the foreground window to hand the foreground on: only
// that thread may do so without being refused by the foreground lock. The result of a
// WH_CALLWNDPROCRET hook does not reach the sender (it gets the window procedure's answer); the
// shell's next SetForegroundWindow finds the window already in front.
LRESULT ActivateForShell(const CWPRETSTRUCT& call)
{
    if (SetForegroundWindow(reinterpret_cast<HWND>(call.lParam)))
        return 1;
    // Usually a menu open in this thread holds the foreground: Escape closes it, so the
    // shell's next attempt can succeed.
    PostMessageW(call.hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(call.hwnd, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001));
    return 0;
}

LRESULT CALLBACK ShellHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code < 0)
        return CallNextHookEx(nullptr, code, wParam, lParam);
    const CWPRETSTRUCT& call = *reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (call.message == GetSeamlessMessage())
        return ActivateForShell(call);

    const HWND notify = NotifyWindow();
    {
        TrackedWindowList::Guard guard(g_tracked);
        if (call.message == WM_MOVE || call.message == WM_SIZE)
            ++g_tracked.moveCount;
        if (g_debugMask & kHookDebugCopies) {
            Post(notify, GetDebugMessage(), call.message, static_cast<LPARAM>(call.wParam));
            Post(notify, GetDebugMessage(), call.message, call.lParam);
        }
        if (IsTrackedEvent(call.hwnd, call.message, notify)) {
            ++g_tracked.eventCount;
            PostUpdate(call, notify);
        }
        if ((g_debugMask & kHookDebugCounters) && g_tracked.moveCount % 100 == 0) {
            Post(notify, GetPerfMessage(), g_tracked.moveCount, g_tracked.eventCount);
            Post(notify, GetPerfMessage(), g_tracked.Size(), 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

unsigned int GetSeamlessMessage()
{
    return CachedMessage(g_seamlessMessage, L"WM_SEAMLESS_FOCUS");
}

unsigned int GetUpdateMessage()
{
    return CachedMessage(g_updateMessage, L"WM_UPDATE_FOCUS");
}

unsigned int GetDebugMessage()
{
    return CachedMessage(g_debugMessage, L"WM_DEBUG_FOCUS");
}

unsigned int GetPerfMessage()
{
    return CachedMessage(g_perfMessage, L"WM_PERF_FOCUS");
}

int InstallHook(HWND notifyWindow)
{
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&g_notifyWindow), notifyWindow);
    SrwLockGuard guard(g_hookLock);
    // One hook per process: a second call only changes where the hooked processes post.
    if (!g_hook)
        g_hook = SetWindowsHookExW(WH_CALLWNDPROCRET, ShellHookProc, g_module, 0);
    return g_hook ? 1 : 0;
}

int UninstallHook()
{
    SrwLockGuard guard(g_hookLock);
    if (g_hook) {
        UnhookWindowsHookEx(g_hook);
        g_hook = nullptr;
    }
    return 1;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        GetSeamlessMessage();
        g_debugMask = ReadModuleMask();
        g_module = instance;
        // The hook keeps no per-thread state; spare every thread start and end in every hooked
        // process a call into this library.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
