/*
 * Finds the client's session window, subclasses it and routes its messages. The registered
 * dummy-window message goes to OnDummyWindowMessage and stops there. "TaskbarCreated" resets the
 * tray mirror and tells the session. The WM_PLUGIN_* messages and the two timers run plug-in work
 * on the window's own thread. Everything else reaches the previous procedure through CallPrevious,
 * which depends on g_previousProc being stored before SetWindowLongPtrW swaps the procedure.
 * FindSessionWindow and SendVekAppMessage may be called from any thread; each find takes
 * g_findLock.
 */
#include "SessionWindow.h"

#include "ActivationState.h"
#include "ChannelConnection.h"
#include "ClipHelper.h"
#include "DwhController.h"
#include "LocalWindow.h"
#include "PluginSession.h"
#include "PluginWindowUtils.h"
#include "SessionShutdown.h"
#include "TaskbarProbe.h"
#include "TrackState.h"
#include "TrayIconTable.h"
#include "VekAppMessages.h"

#include <libcommon/DebugLog.h>
#include <libcommon/DummyWindowProtocol.h>
#include <libcommon/Mutex.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/WindowUtils.h>

#include <atomic>
#include <string>

namespace {

// FindTopLevelWindow keeps the last window found in one variable for the whole process; the
// plug-in asks from task thread 1 and from the session window's thread, so the asks take turns.
Mutex g_findLock;
// The session window's procedure before the subclass: written once on task thread 1, read on the
// session window's thread.
std::atomic<WNDPROC> g_previousProc{nullptr};
std::atomic<UINT> g_taskbarCreatedMessage{0};

// A failed registration returns 0 and is not cached, so the next call tries again. Two threads
// racing the first call both store the same id, because RegisterWindowMessageW gives one value per
// string.
UINT TaskbarCreatedMessage()
{
    UINT message = g_taskbarCreatedMessage;
    if (!message) {
        message = RegisterWindowMessageW(L"TaskbarCreated");
        g_taskbarCreatedMessage = message;
    }
    return message;
}

// With no stored procedure the message still gets default handling from DefWindowProcW.
LRESULT CallPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC previous = g_previousProc;
    if (!previous)
        return DefWindowProcW(window, message, wParam, lParam);
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

// wParam packs a controller code and an id. VEK_INIT and VEK_INIT2 record the host's thread id or
// process id from lParam and answer with the handshake value; VEK_INIT2 also lets that process
// take the foreground. VEK_PING answers kPingAnswer, and unknown codes answer 0.
LRESULT OnDummyWindowMessage(WPARAM wParam, LPARAM lParam)
{
    const uint16_t code = ControllerCode(wParam);
    const uint16_t id = ControllerId(wParam);
    switch (code) {
    case VEK_INIT:
        VEK_LOG("VEK_INIT\n");
        SetDummyHostThreadId(static_cast<DWORD>(lParam));
        return kHandshakeAnswer;
    case VEK_DW_NEW: {
        VEK_LOG("VEK_DW_NEW\n");
        HWND dummy = reinterpret_cast<HWND>(lParam);
        std::wstring name;
        // The dummy gets the name as its AppUserModelID only when the attach succeeded and the
        // handle is not null.
        if (AttachDummyWindow(id, dummy, &name) && dummy)
            SetWindowAppUserModelID(name.c_str(), dummy);
        return 0;
    }
    case VEK_PING:
        return kPingAnswer;
    case VEK_INIT2: {
        VEK_LOG("VEK_INIT2\n");
        const DWORD processId = static_cast<DWORD>(lParam);
        SetDummyHostProcessId(processId);
        if (!AllowSetForegroundWindow(processId))
            VEK_LOG("AllowSetForegroundWindow failed\n");
        return kHandshakeAnswer;
    }
    case VEK_DW_ACTIVE:
    case VEK_DW_CLOSE:
    case VEK_DW_MENU:
    case VEK_DW_SYSCOMMAND:
    case VEK_DW_TASKBAR:
        OnDummyWindowAction(code, id, lParam);
        return 0;
    default:
        return 0;
    }
}

} // namespace

HWND FindSessionWindow()
{
    MutexLock lock(g_findLock);
    return FindTopLevelWindow();
}

bool InstallSessionWindowSubclass(HWND window)
{
    if (!window || g_previousProc)
        return false;
    // Registered before the procedure is swapped, so SessionWindowProc's first read of
    // g_taskbarCreatedMessage already holds the id.
    TaskbarCreatedMessage();
    // Stored before the new procedure can run.
    g_previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SessionWindowProc));
    return true;
}

bool IsSessionWindowSubclassed()
{
    return g_previousProc != nullptr;
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Both ids are read once per message. A 0 means not registered, and the checks exclude it so
    // that WM_NULL (0) is never taken for either message.
    const UINT taskbarCreated = g_taskbarCreatedMessage;
    const UINT dummyMessage = DummyWindowMessage();
    if (taskbarCreated && message == taskbarCreated) {
        // The local taskbar was restarted: the mirrored icons are gone from it.
        VEK_LOG("GOT TaskbarCreated\n");
        // There is no return after this branch, so the previous procedure still receives
        // "TaskbarCreated".
        PluginSession::Get().Track().MarkExpect();
        RemoveTrayIconsAfterTaskbarCreated();
        SendChannelPayload(PKT_TASKBAR_CREATED, TaskbarCreated{1});
        MarkTaskbarAlive();
    } else if (dummyMessage && message == dummyMessage) {
        // Never passed on: the message belongs to the plug-in and VekDwh.
        return OnDummyWindowMessage(wParam, lParam);
    }

    // The private ids are tested before OnSystrayMessage, and a message that neither claims goes
    // on to the previous procedure.
    if (message > WM_TIMER) {
        switch (message) {
        case WM_PLUGIN_ACTIVATE_LOCAL:
            OnPluginActivateLocal(static_cast<uint32_t>(wParam));
            return 0;
        case WM_PLUGIN_FOREGROUND:
            OnPluginForeground(window);
            return 0;
        case WM_PLUGIN_SET_TASKBAR:
            SetTaskbarWindow();
            return 0;
        case WM_PLUGIN_APPLY_CLIP:
            PluginSession::Get().Clip().ApplyPending(window);
            return 0;
        case WM_PLUGIN_DISCONNECT_OK:
            OnDisconnectOkOnWindowThread();
            return 0;
        default:
            break;
        }
        if (OnSystrayMessage(message, wParam, lParam))
            return 0;
        return CallPrevious(window, message, wParam, lParam);
    }
    if (message == WM_TIMER) {
        if (wParam == kTaskbarAliveTimerId) {
            TaskbarAlive(window);
            return 0;
        }
        // The idle timer's tick still goes to the previous procedure after OnIdleTimer, which may
        // run the whole shutdown sequence first. The alive timer's tick is not passed on.
        if (wParam == kIdleTimerId)
            OnIdleTimer(window);
        return CallPrevious(window, message, wParam, lParam);
    }
    // WM_ACTIVATE is swallowed, so the previous procedure never sees it.
    if (message == WM_ACTIVATE)
        return 0;
    if (message == WM_ACTIVATEAPP)
        OnSessionActivateApp(wParam, lParam);
    else if (message == WM_NCACTIVATE)
        OnSessionNcActivate(wParam);
    return CallPrevious(window, message, wParam, lParam);
}

// With no window found the answer is 0, the same as a window answering 0. QuitClient then ends the
// process.
LRESULT SendVekAppMessage(const wchar_t* name, WPARAM wParam, LPARAM lParam)
{
    HWND window = FindSessionWindow();
    if (!window)
        return 0;
    return SendMessageW(window, RegisterWindowMessageW(name), wParam, lParam);
}
