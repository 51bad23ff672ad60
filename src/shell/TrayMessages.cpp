/*
 * Dispatches the tray window's three kinds of message: the hook's update notices, its debug
 * copies, and the system's shell-hook codes. Update notices with a nonzero wParam carry a window
 * word or a menu request. They end a tracked window, log a created one, or show a delayed system
 * menu. Notices with wParam zero only mark a minimize or a move, and make the poll due by zeroing
 * the shared lastPollTick in Shell(). Shell-hook codes are forwarded to the tray object. A
 * destroyed window is passed on only when the WH list no longer holds it, so the poll's own report
 * stays the single end notice.
 */
#include "TrayMessages.h"

#include "DelayedSystemMenu.h"
#include "HandleWord.h"
#include "ShellState.h"
#include "ShellTray.h"
#include "VekWinShellTray.h"
#include "WHList.h"
#include "WindowDump.h"

#include <libcommon/DebugLog.h>
#include <libcommon/WindowUtils.h>

#include <shellhook/ShellHook.h>

namespace {

// Debug mask bit that turns on OnDebugFocusMessage's logging of the hook's diagnostic copies.
constexpr uint32_t kDebugHookCopies = 8;
// Codes matched by value next to the HSHELL_* constants and logged under the names
// HSHELL_RUDEAPPACTIVATED and HSHELL_FLASH.
constexpr WPARAM kHshellRudeAppActivated = 0x8004;
constexpr WPARAM kHshellFlash = 0x8006;

struct WindowIds {
    DWORD processId = 0;
    DWORD threadId = 0;
};

// GetWindowThreadProcessId returns the thread id and fills in the process id. For a window that no
// longer exists it returns a thread id of 0.
WindowIds IdsOf(HWND window)
{
    WindowIds ids;
    ids.threadId = GetWindowThreadProcessId(window, &ids.processId);
    return ids;
}

// The poll runs at its next chance.
void PollNow() { Shell().lastPollTick = 0; }

} // namespace

const char* ShellHookCodeName(WPARAM code)
{
    switch (code) {
    case HSHELL_WINDOWCREATED:
        return "HSHELL_WINDOWCREATED";
    case HSHELL_WINDOWDESTROYED:
        return "HSHELL_WINDOWDESTROYED";
    case HSHELL_WINDOWACTIVATED:
        return "HSHELL_WINDOWACTIVATED";
    case HSHELL_GETMINRECT:
        return "HSHELL_GETMINRECT";
    case HSHELL_REDRAW:
        return "HSHELL_REDRAW";
    case kHshellRudeAppActivated:
        return "HSHELL_RUDEAPPACTIVATED";
    case kHshellFlash:
        return "HSHELL_FLASH";
    default:
        return "unknown";
    }
}

// When wParam is nonzero, lParam says what the window word or request means. When wParam is 0,
// lParam alone names the event. Every path answers 1.
LRESULT OnUpdateFocusMessage(WPARAM wParam, LPARAM lParam)
{
    ShellState& shell = Shell();
    if (wParam) {
        const bool verbose = (GetDebugFlags() & kDebugWindowDump) != 0;
        if (verbose)
            VEK_LOG("UpdateMsg 0x%lx %x %x %x\n", HandleText(ShellTrayWindow()),
                    static_cast<unsigned>(GetUpdateMessage()), static_cast<unsigned>(wParam),
                    static_cast<unsigned>(lParam));
        if (lParam == UPDATE_DESTROYED) {
            // The hook of a 32-bit program posts a 32-bit value: widen it as the system does.
            HWND window = HandleFromWord(static_cast<uint32_t>(wParam));
            if (verbose) {
                const WindowIds ids = IdsOf(window);
                VEK_LOG("WM_DESTROY 0x%lx (pid=%u, tid=%u)\n", HandleText(window),
                        static_cast<unsigned>(ids.processId), static_cast<unsigned>(ids.threadId));
            }
            TheShellTray().OnWindowDestroyed(window);
        } else if (lParam == UPDATE_CREATED) {
            // A created window is only logged here; the tray object learns of new windows through
            // HSHELL_WINDOWCREATED in OnShellHookMessage.
            if (verbose) {
                HWND window = HandleFromWord(static_cast<uint32_t>(wParam));
                const WindowIds ids = IdsOf(window);
                VEK_LOG("WM_CREATE 0x%lx (pid=%u, tid=%u)\n", HandleText(window),
                        static_cast<unsigned>(ids.processId), static_cast<unsigned>(ids.threadId));
            }
        } else if (lParam == UPDATE_POPUPMENU) {
            DelayedSystemMenu menu;
            // A menu is shown only when TakeDelayedSystemMenu finds a request stored under this
            // wParam. It opens at the stored point, and then the poll is made due at once.
            if (TakeDelayedSystemMenu(wParam, &menu)) {
                VEK_LOG("Delayed PKT_POPUPSYSTEMMENU\n");
                ShowSystemMenuAt(menu.window, menu.x, menu.y);
                PollNow();
            } else {
                VEK_LOG("Popup-menu request 0x%lx not made by the shell - ignored\n",
                        static_cast<unsigned long>(wParam));
            }
        }
        return 1;
    }
    // A minimize sets verboseUpdate so that the next poll logs its start and end; a move only
    // makes the poll due.
    if (lParam == UPDATE_MINIMIZED) {
        VEK_LOG("GOT MINIMIZE - update should follow\n");
        shell.verboseUpdate = true;
        PollNow();
    } else if (lParam == UPDATE_MOVED) {
        PollNow();
    }
    return 1;
}

// secondHalf is static and flips only while the debug bit is set, so the wParam and lParam log
// forms alternate across successive calls.
LRESULT OnDebugFocusMessage(WPARAM wParam, LPARAM lParam)
{
    // The hook posts each message twice, first with its wParam, then with its lParam.
    static bool secondHalf = false;
    if (GetDebugFlags() & kDebugHookCopies) {
        if (!secondHalf)
            VEK_LOG("Debug.Message 0x%lx wParam=0x%lx\n", static_cast<unsigned long>(wParam),
                    static_cast<unsigned long>(lParam));
        else
            VEK_LOG("Debug.Message 0x%lx lParam=0x%lx\n", static_cast<unsigned long>(wParam),
                    static_cast<unsigned long>(lParam));
        secondHalf = !secondHalf;
    }
    return 1;
}

// Only HSHELL_FLASH is answered here (answer 1, return true). Every other code, HSHELL_GETMINRECT
// and unknown ones included, returns false so the default processing follows.
bool OnShellHookMessage(WPARAM code, LPARAM lParam, LRESULT* answer)
{
    HWND window = reinterpret_cast<HWND>(lParam);
    const WindowIds ids = IdsOf(window);
    VEK_LOG("TrayMessage 0x%x %s 0x%lx (pid=%u, tid=%u)\n", static_cast<unsigned>(code), ShellHookCodeName(code),
            HandleText(window), static_cast<unsigned>(ids.processId), static_cast<unsigned>(ids.threadId));
    VekWinShellTray& tray = TheShellTray();
    switch (code) {
    case HSHELL_WINDOWCREATED:
        tray.OnWindowCreated(window);
        break;
    case HSHELL_WINDOWDESTROYED:
        // A window in the poll's care is reported after its last batch (UPDATE_DESTROYED).
        if (!WHList::Exists(window))
            tray.OnWindowDestroyed(window);
        break;
    case HSHELL_WINDOWACTIVATED:
    // A rude-app activation is handled exactly like an ordinary activation.
    case kHshellRudeAppActivated:
        tray.OnWindowActivated(window);
        break;
    case HSHELL_REDRAW:
        tray.OnWindowUpdated(window);
        break;
    case kHshellFlash:
        *answer = 1;
        return true;
    default:
        break;
    }
    return false;
}
