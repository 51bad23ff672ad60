/*
 * Turns what the user does with VekDwh's taskbar buttons, and the activation messages of the
 * session window, into packets to the shell and into local foreground changes. OnDummyWindowAction
 * maps the low 16 bits of a dummy window's id back to a local window record, then activates that
 * window and its button, or sends a minimize, close, system-menu or activate packet over the
 * channel connection. OnTrayRightButtonDown, OnSessionNcActivate and OnSessionActivateApp share
 * the tray-operation counter. When activation passes to a thread outside this process and VekDwh,
 * every local window is deactivated, and the shell is told to deactivate all only if the counter
 * is not 2. ActivateNextTop walks the desktop windows to hand the foreground past the plug-in's
 * own windows.
 */
#include "ActivationState.h"

#include "ChannelConnection.h"
#include "ClipHelper.h"
#include "DwhController.h"
#include "LocalWindow.h"
#include "PluginSession.h"
#include "SessionWindow.h"
#include "TaskbarSeam.h"

#include <libcommon/DebugLog.h>
#include <libcommon/DummyWindowProtocol.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WindowPackets.h>

#include <atomic>
#include <tlhelp32.h>

namespace {

// Only the session window's thread changes it; atomic so that tests may read it from elsewhere.
std::atomic<int> g_trayOperation{0};

// Steps 0 or 2 to 1, and 1 to 2. Two events in a row therefore reach 2, and a third goes back to
// 1.
void StepTrayOperation()
{
    g_trayOperation = g_trayOperation == 1 ? 2 : 1;
}

// The record of a dummy window's id: VekDwh sends only the id's low 16 bits.
LocalWindowRef FindByWireId(uint16_t wireId)
{
    // A linear scan where the first match wins. Ids 0x10005 and 0x20005 both give wire id 5, so
    // only the one listed first can be reached. No match gives an empty reference.
    for (LocalWindowRef& window : AllLocalWindows()) {
        if (static_cast<uint16_t>(window->id & 0xFFFF) == wireId)
            return window;
    }
    return LocalWindowRef();
}

HWND FindTaskbarWindow()
{
    return FindWindowExW(GetDesktopWindow(), nullptr, L"Shell_TrayWnd", nullptr);
}

// True only for a window of this process whose class is TscShellContainerClass, compared without
// regard to case. The class name is read into 64 characters, so a longer name is cut and cannot
// match.
bool IsOwnTopLevelWindow(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != GetCurrentProcessId())
        return false;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return lstrcmpiW(name, L"TscShellContainerClass") == 0;
}

// Both the WS_VISIBLE bit and IsWindowVisible must hold, and a minimized, popup or child window is
// never chosen.
bool IsActivatableWindow(HWND window)
{
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    return !(style & (WS_POPUP | WS_CHILD)) && (style & WS_VISIBLE) && IsWindowVisible(window) && !IsIconic(window);
}

// State of one EnumDesktopWindows pass: metOwn turns true at the first plug-in window, and chosen
// is the result.
struct NextTopSearch {
    bool metOwn = false;
    HWND chosen = nullptr;
};

// Windows before the first plug-in window are skipped. After it, plug-in windows and windows that
// cannot be activated are passed over, and the first other window is chosen. Returning FALSE ends
// the enumeration. If no plug-in window is met, nothing is chosen.
BOOL CALLBACK NextTopProc(HWND window, LPARAM parameter)
{
    NextTopSearch* search = reinterpret_cast<NextTopSearch*>(parameter);
    const bool own = IsOwnTopLevelWindow(window) || static_cast<bool>(FindLocalWindowByLocal(window));
    if (!search->metOwn) {
        search->metOwn = own;
        return TRUE;
    }
    if (own || !IsActivatableWindow(window))
        return TRUE;
    search->chosen = window;
    return FALSE;
}

} // namespace

// Each Notify method checks for a connection only to log and return early. SendChannelPayload
// takes the connection again and returns false itself if the connection went away in between.
bool ActivationState::NotifyMinimize(uint32_t remoteWindow, uint32_t code)
{
    if (!HasChannelConnection())
        return false;
    VEK_LOG("Notifying remote window to minimize (remote=0x%lx, code=%d)\n", static_cast<unsigned long>(remoteWindow),
            static_cast<int>(code));
    WindowMinimize request;
    request.window = remoteWindow;
    request.code = code;
    return SendChannelPayload(PKT_WINDOW_MINIMIZE, request);
}

bool ActivationState::NotifyClose(uint32_t remoteWindow)
{
    if (!HasChannelConnection())
        return false;
    VEK_LOG("Notifying remote window to close (remote=0x%lx)\n", static_cast<unsigned long>(remoteWindow));
    return SendChannelPayload(PKT_WINDOW_CLOSE, WindowTarget{remoteWindow});
}

bool ActivationState::NotifyPopupSystemMenu(uint32_t remoteWindow, int32_t x, int32_t y)
{
    if (!HasChannelConnection())
        return false;
    VEK_LOG("Notifying remote window to popup system menu (remote=0x%lx)\n", static_cast<unsigned long>(remoteWindow));
    PopupSystemMenu request;
    request.window = remoteWindow;
    request.x = x;
    request.y = y;
    return SendChannelPayload(PKT_POPUPSYSTEMMENU, request);
}

bool ActivationState::NotifyActivate(uint32_t remoteWindow)
{
    if (!HasChannelConnection())
        return false;
    VEK_LOG("Notifying remote window to activate (remote=0x%lx)\n", static_cast<unsigned long>(remoteWindow));
    return SendChannelPayload(PKT_WINDOW_ACTIVATE, WindowTarget{remoteWindow});
}

bool ActivationState::NotifyDeactivateAll()
{
    if (!HasChannelConnection())
        return false;
    VEK_LOG("Notifying remote side to deactivate all windows.\n");
    // PKT_WINDOW_ACTIVATE with window 0 is the deactivate-all form of the activate packet.
    return SendChannelPayload(PKT_WINDOW_ACTIVATE, WindowTarget{0});
}

bool ActivationState::SetForeground(HWND window)
{
    const bool ok = SetForegroundWindow(window) != FALSE;
    // GetGUIThreadInfo with thread 0 reads the foreground thread's active and focus windows, for
    // the log only. If it fails, both stay null, and the result depends only on
    // SetForegroundWindow.
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(0, &info);
    VEK_LOG(ok ? "SetForegroundWindow succeeded (0x%lx) (0x%lx/0x%lx/0x%lx)\n"
               : "SetForegroundWindow failed (0x%lx) (0x%lx/0x%lx/0x%lx)\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetForegroundWindow())),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.hwndActive)),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.hwndFocus)));
    return ok;
}

void ActivationState::OnTrayRightButtonDown()
{
    StepTrayOperation();
}

int ActivationState::TrayOperationState()
{
    return g_trayOperation;
}

void OnDummyWindowAction(uint16_t code, uint16_t id, LPARAM lParam)
{
    static const char* const kNames[] = {"VEK_DW_ACTIVE", "VEK_DW_CLOSE", "VEK_DW_MENU", "VEK_DW_SYSCOMMAND",
                                         "VEK_DW_TASKBAR"};
    // The range check comes before kNames is indexed. It relies on the five codes being
    // consecutive from VEK_DW_ACTIVE, in the order of kNames.
    if (code < VEK_DW_ACTIVE || code > VEK_DW_TASKBAR)
        return;
    VEK_LOG("%s\n", kNames[code - VEK_DW_ACTIVE]);
    LocalWindowRef window = FindByWireId(id);
    if (!window)
        return;
    const HWND dummy = window->dummyWindow;
    switch (code) {
    case VEK_DW_ACTIVE: {
        // Read before Activate, so the activate packet goes out only when the window changes from
        // inactive. A repeated click on an active window re-activates its button and resets the
        // tick without sending a packet.
        const bool wasActive = window->active;
        window->Activate();
        if (dummy)
            ActivateTaskbarWindow(dummy);
        PluginSession::Get().Clip().ResetTick();
        if (!wasActive)
            ActivationState::NotifyActivate(window->remoteWindow);
        break;
    }
    case VEK_DW_CLOSE:
        // The local window stays until the shell reports the remote window gone.
        ActivationState::NotifyClose(window->remoteWindow);
        break;
    // The braced block below is not the body of the if. The system-menu packet is sent even when
    // there is no dummy window; only the button activation depends on it.
    case VEK_DW_MENU:
        if (dummy)
            ActivateTaskbarWindow(dummy);
    {
        // Each half is signed, as the taskbar packs it: a point on a monitor left of the primary
        // one has a negative x, which read as unsigned would put the menu near x = 65535.
        const DummyMenuPoint point = DecodeMenuPoint(lParam);
        ActivationState::NotifyPopupSystemMenu(window->remoteWindow, point.x, point.y);
        break;
    }
    case VEK_DW_SYSCOMMAND: {
        // Only kSysCommandMinimize means minimize. Any other lParam is sent as restore.
        const bool minimize = lParam == kSysCommandMinimize;
        VEK_LOG("VEK_DW_SYSCOMMAND (do %s)\n", minimize ? "minimize" : "restore");
        ActivationState::NotifyMinimize(window->remoteWindow, minimize ? WindowMinimize::kMinimize : WindowMinimize::kRestore);
        break;
    }
    case VEK_DW_TASKBAR:
        if (dummy)
            ActivateTaskbarWindow(dummy);
        break;
    default:
        break;
    }
}

// Unlike VEK_DW_ACTIVE, no activate packet is sent back, because the activation came from the
// shell.
void OnPluginActivateLocal(uint32_t remoteWindow)
{
    LocalWindowRef window = FindLocalWindowByRemote(remoteWindow);
    if (!window)
        return;
    window->Activate();
    if (HWND dummy = window->dummyWindow)
        ActivateTaskbarWindow(dummy);
}

void OnPluginForeground(HWND sessionWindow)
{
    ActivationState::SetForeground(sessionWindow);
}

// The lParam of WM_ACTIVATEAPP is the thread of the other application. On deactivation, losing to
// this process or to VekDwh keeps the local states. The taskbar classification is only logged.
// Example: a tray right-click (1) and a loss of session activation (2), followed by WM_ACTIVATEAPP
// inactive toward another program, deactivate the local windows but send no deactivate-all packet.
void OnSessionActivateApp(WPARAM wParam, LPARAM lParam)
{
    const DWORD threadId = static_cast<DWORD>(lParam);
    VEK_LOG("LM.WM_ACTIVATEAPP - %s (threadID=%u)\n", wParam ? "active" : "inactive", static_cast<unsigned>(threadId));
    if (!wParam) {
        const bool own = IsThreadOfProcess(threadId, GetCurrentProcessId());
        const bool taskbar = IsTaskbarThread(threadId);
        // 0 means no host process is known, and then no thread counts as the host's.
        const DWORD hostProcess = DummyHostProcessId();
        const bool host = hostProcess != 0 && IsThreadOfProcess(threadId, hostProcess);
        VEK_LOG("classification: %d %d %d\n", own ? 1 : 0, taskbar ? 1 : 0, host ? 1 : 0);
        if (!own && !host) {
            DeactivateAllLocalWindows();
            if (g_trayOperation == 2)
                VEK_LOG("Not sending deactivate all - in tray operation..\n");
            else
                ActivationState::NotifyDeactivateAll();
        }
    }
    // Reset after every WM_ACTIVATEAPP, active or inactive, so a later tray operation starts again
    // from 1.
    g_trayOperation = 0;
}

// Activation posts WM_PLUGIN_SET_TASKBAR, to be handled later on the session window's queue, and
// clears the counter. Each loss of activation steps the counter.
void OnSessionNcActivate(WPARAM wParam)
{
    VEK_LOG("LM.WM_NCACTIVATE - %s\n", wParam ? "active" : "inactive");
    if (wParam) {
        if (HWND window = FindSessionWindow())
            PostMessageW(window, WM_PLUGIN_SET_TASKBAR, 0, 0);
        g_trayOperation = 0;
    } else {
        StepTrayOperation();
    }
}

bool ActivateTaskbarWindow(HWND dummyWindow)
{
    VEK_LOG("ActivateTaskbarWindow 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dummyWindow)));
    const HWND session = FindSessionWindow();
    // Whether and when the lambda runs is up to the taskbar seam's ActivateTab. The session handle
    // is captured before the call.
    const HRESULT result = CurrentTaskbarSeam().ActivateTab(dummyWindow, [&]() {
        // Asynchronous: the dummy window belongs to VekDwh, which may be busy; this thread must not
        // wait for it.
        SetWindowPos(dummyWindow, session, 0, 0, 0, 0, SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    });
    // Only S_OK counts as success, so S_FALSE gives false.
    return result == S_OK;
}

void ActivateNextTop()
{
    NextTopSearch search;
    EnumDesktopWindows(nullptr, &NextTopProc, reinterpret_cast<LPARAM>(&search));
    HWND window = search.chosen;
    if (window) {
        char text[260] = {};
        GetWindowTextA(window, text, sizeof text);
        VEK_LOG("ActivateNextTop: 0x%lx %s\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)), text);
    } else {
        // Taken when nothing was chosen, including when no plug-in window was seen at all.
        window = FindTaskbarWindow();
        if (!window) {
            VEK_LOG("No next top level window found\n");
            return;
        }
    }
    ActivationState::SetForeground(window);
}

// Snapshots every thread in the system (the process argument is ignored for TH32CS_SNAPTHREAD) and
// stops at the first match. Each call scans the whole list, and a failed snapshot counts as not
// found.
bool IsThreadOfProcess(DWORD threadId, DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry))
        found = entry.th32ThreadID == threadId && entry.th32OwnerProcessID == processId;
    CloseHandle(snapshot);
    return found;
}

bool IsTaskbarThread(DWORD threadId)
{
    HWND taskbar = FindTaskbarWindow();
    // False when there is no taskbar window. Otherwise it compares the thread that created
    // Shell_TrayWnd.
    return taskbar && GetWindowThreadProcessId(taskbar, nullptr) == threadId;
}
