#include "DummyWindowHost.h"

#include <libcommon/DebugLog.h>
#include <libcommon/DummyWindowProtocol.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

HINSTANCE g_instance = nullptr;
HWND g_controller = nullptr;
UINT g_message = 0;
bool g_classRegistered = false;

// Used on the main thread only. Allocated once and never freed: the watchdog ends the process
// while the main thread may be inside DummyWindowProc, so no destructor may run under it.
std::vector<DummyWindow>& Dummies()
{
    static std::vector<DummyWindow>* list = new std::vector<DummyWindow>();
    return *list;
}

// One slot for the whole process: the window whose next WM_SIZE completes a visibility change.
HWND g_delayedWindow = nullptr;
uint32_t g_delayedBits = 0;

char g_lastStatus[kStatusTextChars] = "";

unsigned long HandleValue(HWND window)
{
    // Window handles have 32 significant bits on 64-bit Windows too.
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

void ForegroundToController()
{
    // The controller's process was allowed to take the foreground from us (AllowSetForegroundWindow
    // on VEK_INIT2); handing it back keeps the user's focus in the client.
    SetForegroundWindow(g_controller);
    VEK_LOG("SFWG\n");
}

} // namespace

bool ParseControllerWindow(const char* commandLine, HWND* controller)
{
    unsigned long value = 0;
    if (!commandLine || sscanf(commandLine, "%lu", &value) != 1)
        return false;
    // A handle from a 32-bit controller is sign-extended, as LongToHandle does.
    *controller = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(value)));
    return true;
}

void InitDummyWindows(HINSTANCE instance, HWND controller, UINT message)
{
    g_instance = instance;
    g_controller = controller;
    g_message = message;

    if (!g_classRegistered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DummyWindowProc;
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = kDummyWindowClassName;
        g_classRegistered = RegisterClassW(&wc) != 0;
    }

    VEK_LOG("Sending VEK_INIT\n");
    if (SendMessageW(g_controller, g_message, VEK_INIT, static_cast<LPARAM>(GetCurrentThreadId()))
        != kHandshakeAnswer)
        VEK_LOG("Return value not ok!\n");
    if (SendMessageW(g_controller, g_message, VEK_INIT2, static_cast<LPARAM>(GetCurrentProcessId()))
        != kHandshakeAnswer)
        VEK_LOG("Return value not ok!\n");
}

DWORD WINAPI ControllerWatchdog(void*)
{
    for (;;) {
        // A destroyed controller window answers 0 at once; a busy one holds us here until it
        // answers, so a slow client does not lose its taskbar buttons.
        if (SendMessageW(g_controller, g_message, VEK_PING, 0) != kPingAnswer) {
            // ExitProcess rather than exit: no runtime teardown may run under the main thread.
            ExitProcess(0);
        }
        Sleep(kPingIntervalMs);
    }
}

void CALLBACK StatusTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    char text[kStatusTextChars];
    int used = snprintf(text, sizeof text, "0x%lx 0x%lx 0x%lx", HandleValue(GetForegroundWindow()),
                        HandleValue(GetActiveWindow()), HandleValue(GetFocus()));
    for (const DummyWindow& dummy : Dummies()) {
        if (used < 0 || static_cast<size_t>(used) >= sizeof text - 1)
            break;
        int more = snprintf(text + used, sizeof text - used, "\nDW %d 0x%lx %s", static_cast<int>(dummy.id),
                            HandleValue(dummy.window), IsIconic(dummy.window) ? "iconic" : "normal");
        if (more < 0)
            break;
        used += more; // snprintf truncated the text when this passes the end
    }
    if (strcmp(text, g_lastStatus) != 0) {
        VEK_LOG("%s\n", text);
        strcpy(g_lastStatus, text);
    }
}

void HandleDummyCommand(WPARAM code, LPARAM id)
{
    const int32_t dummyId = static_cast<int32_t>(id);
    switch (code) {
    case VEK_DW_NEW: {
        VEK_LOG("VEK_DW_NEW\n");
        HWND window = CreateDummyWindow(dummyId);
        PostMessageW(g_controller, g_message, MakeControllerWParam(static_cast<uint32_t>(dummyId), VEK_DW_NEW),
                     reinterpret_cast<LPARAM>(window));
        break;
    }
    case VEK_DW_DEL: {
        VEK_LOG("VEK_DW_DEL\n");
        std::vector<DummyWindow>& dummies = Dummies();
        for (auto it = dummies.begin(); it != dummies.end(); ++it) {
            if (it->id == dummyId) {
                HWND window = it->window;
                dummies.erase(it);
                if (g_delayedWindow == window)
                    g_delayedWindow = nullptr;
                DestroyWindow(window);
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

HWND CreateDummyWindow(int32_t id)
{
    // Layered without attributes and transparent: nothing is ever drawn and clicks fall through,
    // yet the captioned, ownerless top-level window gets its own taskbar button.
    HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, kDummyWindowClassName, L"",
                                  kDummyWindowStyle, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetWindowPos(window, nullptr, kDummyWindowPosition, kDummyWindowPosition, 1, 1,
                 SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
    ShowWindow(window, SW_SHOWNORMAL);
    // Listed even when creation failed: the controller still gets its answer (a null window).
    Dummies().push_back({window, id});
    return window;
}

DummyWindow* FindDummyById(int32_t id)
{
    for (DummyWindow& dummy : Dummies())
        if (dummy.id == id)
            return &dummy;
    return nullptr;
}

DummyWindow* FindDummyByWindow(HWND window)
{
    for (DummyWindow& dummy : Dummies())
        if (dummy.window == window)
            return &dummy;
    return nullptr;
}

void NotifyController(HWND window, uint16_t code, LPARAM lParam)
{
    if (DummyWindow* dummy = FindDummyByWindow(window))
        PostMessageW(g_controller, g_message, MakeControllerWParam(static_cast<uint32_t>(dummy->id), code), lParam);
}

void LogWindowMessage(const char* name, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    VEK_LOG("0x%lx: %s(0x%x) wParam=0x%x lParam=0x%x\n", HandleValue(window), name, message,
            static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
}

namespace {

LRESULT OnDummyMessage(HWND window, WPARAM code, LPARAM lParam)
{
    switch (code) {
    case VEK_DW_SYSCOMMAND:
        VEK_LOG("VEK_DW_SYSCOMMAND\n");
        if (lParam == 0) {
            VEK_LOG("restoring\n");
            ShowWindowAsync(window, SW_RESTORE);
        } else {
            VEK_LOG("minimizing\n");
            ShowWindowAsync(window, SW_MINIMIZE);
        }
        return 0;
    case VEK_DW_SHOWSTATE: {
        const uint32_t bits = static_cast<uint32_t>(lParam);
        VEK_LOG("VEK_DW_SHOWSTATE %x\n", bits);
        // A visibility change is completed at the window's next WM_SIZE (below); until then the
        // window is shown so that the taskbar has a button to work with.
        if (bits != 0) {
            VEK_LOG("showing\n");
            ShowWindowAsync(window, SW_SHOW);
        } else {
            VEK_LOG("hiding\n");
            ShowWindowAsync(window, SW_HIDE);
        }
        // Only a show state that changes the visibility takes the slot. One without bits 4 and 8
        // (a minimize or restore, of this window or another) leaves a pending change alone: the
        // plug-in sends show states back to back, and a hide cancelled that way would leave the
        // taskbar button of a hidden remote window in place.
        const uint32_t delayedBits = bits & kShowStateDelayedBits;
        if (delayedBits != 0) {
            g_delayedBits = delayedBits;
            g_delayedWindow = window;
        }
        if (bits & kShowStateApplyMinimized) {
            if (bits & kShowStateMinimized) {
                VEK_LOG("minimizing\n");
                ShowWindowAsync(window, SW_MINIMIZE);
            } else {
                VEK_LOG("restoring\n");
                ShowWindowAsync(window, SW_RESTORE);
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

LRESULT CALLBACK DummyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_message && g_message != 0)
        return OnDummyMessage(window, wParam, lParam);

    switch (message) {
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED)
            VEK_LOG("SIZE_MINIMIZED\n");
        if (window == g_delayedWindow) {
            g_delayedWindow = nullptr;
            if (g_delayedBits & kShowStateVisibilityChanged) {
                if (g_delayedBits & kShowStateVisible) {
                    // A show completes at a size change that leaves the window on screen. A show
                    // still pending when the window is minimized (a show gets no WM_SIZE of its
                    // own, so it can wait for the next minimize) is dropped: the foreground would
                    // go to the controller and the minimized window's button would become the
                    // active one.
                    if (wParam == SIZE_MINIMIZED) {
                        VEK_LOG("Delayed SHOW dropped: minimized\n");
                    } else {
                        VEK_LOG("Delayed SHOW\n");
                        ForegroundToController();
                        NotifyController(window, VEK_DW_TASKBAR, 0);
                    }
                } else {
                    VEK_LOG("Delayed HIDE\n");
                    ShowWindowAsync(window, SW_HIDE);
                }
            }
        }
        break;
    case WM_CLOSE:
        NotifyController(window, VEK_DW_CLOSE, 0);
        ForegroundToController();
        VEK_LOG("WM_CLOSE\n");
        // Not destroyed: the button stays until the controller deletes the window (VEK_DW_DEL)
        // once the remote window is really gone.
        return 0;
    case WM_NCACTIVATE:
        LogWindowMessage("WM_NCACTIVATE", window, message, wParam, lParam);
        if (LOWORD(wParam) != 0) {
            ForegroundToController();
            if (IsIconic(window)) {
                VEK_LOG("not sending VEK_DW_ACTIVE - iconic\n");
            } else if (DummyWindow* dummy = FindDummyByWindow(window)) {
                PostMessageW(g_controller, g_message,
                             MakeControllerWParam(static_cast<uint32_t>(dummy->id), VEK_DW_ACTIVE), 0);
            } else {
                VEK_LOG("WARNING: dummy window not found\n");
            }
        }
        break;
    case WM_SYSCOMMAND:
        LogWindowMessage("WM_SYSCOMMAND", window, message, wParam, lParam);
        // The system uses the low four bits of the command itself; they are not part of it.
        if ((wParam & 0xFFF0) == SC_RESTORE)
            NotifyController(window, VEK_DW_SYSCOMMAND, IsIconic(window) ? kSysCommandRestore : kSysCommandMinimize);
        break;
    case 0x313: // the taskbar's system-menu request for the window; lParam = screen point
        LogWindowMessage("WM_POPUPSYSTEMMENU", window, message, wParam, lParam);
        NotifyController(window, VEK_DW_MENU, lParam);
        ForegroundToController();
        return 1; // the remote window shows its own menu
    case WM_DESTROY:
        LogWindowMessage("WM_DESTROY", window, message, wParam, lParam);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunDummyWindowHost(HINSTANCE instance, const char* commandLine)
{
    InitDebugLog(kDwhDebugKey, kDwhModuleName, kDefaultLogFolder);

    HWND controller = nullptr;
    if (!ParseControllerWindow(commandLine, &controller)) {
        VEK_LOG("No controller window on the command line: %s\n", commandLine ? commandLine : "");
        return 1;
    }

    const UINT message = RegisterWindowMessageW(kDummyWindowMessageName);
    InitDummyWindows(instance, controller, message);

    HANDLE watchdog = CreateThread(nullptr, 0, ControllerWatchdog, nullptr, 0, nullptr);
    SetTimer(nullptr, 1, 500, StatusTimerProc);

    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        if (msg.hwnd == nullptr && msg.message == message && message != 0)
            HandleDummyCommand(msg.wParam, msg.lParam);
        else
            DispatchMessageW(&msg);
    }

    if (watchdog) {
        TerminateThread(watchdog, 0);
        CloseHandle(watchdog);
    }
    VEK_LOG("VekDwh is terminating.\n");
    return static_cast<int>(msg.wParam);
}
