/*
 * Turns each packet received from the client into its effect, on the channel's read thread.
 * OnShellPacket picks a handler by the packet's code; each handler decodes its fixed layout with
 * Decode and returns early when the payload is too short. Handlers act on program windows through
 * handles widened from 32 bits, update the shared ShellState, or hand work to the task thread with
 * PostShellTask. The hello handler sets the session up: shell initialisation, the client's
 * options, a work-area request, the gate, and a report of every window.
 */
#include "ShellPackets.h"

#include "BackgroundWindows.h"
#include "DelayedSystemMenu.h"
#include "DesktopParameters.h"
#include "Foreground.h"
#include "HandleWord.h"
#include "ShellConnection.h"
#include "ShellLaunch.h"
#include "ShellState.h"
#include "ShellTasks.h"
#include "ShellTray.h"
#include "WindowPoll.h"
#include "WindowReports.h"

#include <libcommon/DebugLog.h>
#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WireGuidConvert.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WindowUtils.h>
#include <libcommon/WorkAreaPackets.h>

#include <verify/VekVerify.h>

#include <algorithm>
#include <cstring>

namespace {

// Debug mask bits of the dispatcher's diagnostics.
constexpr uint32_t kDebugTrayMessages = 1;
// Bits tested against GetDebugFlags(); with 2 set, every packet code is logged.
constexpr uint32_t kDebugPacketCodes = 2;

// Widened as the system widens 32-bit handles (HandleWord.h).
HWND Widen(uint32_t window) { return HandleFromWord(window); }

// A full-width HWND as a number for the log lines.
unsigned long HandleText(HWND window) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)); }

// The payload of the packet as T; false (after a log line) when the packet is too short for it.
template <class T>
bool Decode(Packet* packet, T* value)
{
    PacketReader reader = packet->Reader();
    if (ReadPayload(reader, value))
        return true;
    // PacketCodeName may give null for a code it has no name for, and the log line then says
    // "packet".
    const char* name = PacketCodeName(packet->Type());
    VEK_LOG("Dropped malformed %s (%u bytes)\n", name ? name : "packet", packet->Size());
    return false;
}

void OnWindowClose(Packet* packet)
{
    WindowTarget target;
    if (!Decode(packet, &target))
        return;
    VEK_LOG("PKT_WINDOW_CLOSE(0x%lx)\n", static_cast<unsigned long>(target.window));
    // A zero handle stands for no window. WM_CLOSE is posted, so the read thread does not wait on
    // the program's window procedure.
    if (target.window)
        PostMessageW(Widen(target.window), WM_CLOSE, 0, 0);
}

void OnWindowActivate(Packet* packet)
{
    WindowTarget target;
    if (!Decode(packet, &target))
        return;
    VEK_LOG("PKT_WINDOW_ACTIVATE(0x%lx)\n", static_cast<unsigned long>(target.window));
    if (!target.window) {
        // The client deactivated every remote window: no program window may stay active.
        SetForegroundWindowWithRetry(ShellTrayWindow());
        return;
    }
    HWND window = Widen(target.window);
    // A minimised window is restored asynchronously before it is brought to the foreground.
    if (IsIconic(window))
        ShowWindowAsync(window, SW_RESTORE);
    SetForegroundWindowWithRetry(window);
}

void OnWorkArea(Packet* packet)
{
    WorkArea area;
    if (!Decode(packet, &area))
        return;
    // The client's rectangle may not reach beyond the session's own work area.
    RECT own = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &own, 0);
    // The intersection of the two rectangles: client (0,0,1920,1040) with own (0,0,1920,1080)
    // gives (0,0,1920,1040); client (-10,0,2000,1100) gives the own area unchanged.
    RECT bounded = {std::max<LONG>(area.left, own.left), std::max<LONG>(area.top, own.top),
                    std::min<LONG>(area.right, own.right), std::min<LONG>(area.bottom, own.bottom)};
    ShellState& shell = Shell();
    // Kept for OnPopupSystemMenu, which places menus at workArea[3].
    shell.workArea[0] = bounded.left;
    shell.workArea[1] = bounded.top;
    shell.workArea[2] = bounded.right;
    shell.workArea[3] = bounded.bottom;
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &bounded, 0);
}

void OnDisconnect(Packet* packet)
{
    DisconnectRequest request;
    if (!Decode(packet, &request))
        return;
    VEK_LOG("PKT_DISCONNECT\n");
    ShellState& shell = Shell();
    MutexLock lock(shell.connectionLock);
    if (!IsShellConnectionActive())
        return;
    VEK_LOG("Sending PKT_DISCONNECT\n");
    SendEmptyToClient(PKT_DISCONNECT);
    VEK_LOG("Starting do disconnect task\n");
    // The extra reference keeps the task alive while it is handed to both pendingDisconnect and
    // the task thread; Release drops this handler's own reference.
    DoDisconnectTask* task = new DoDisconnectTask(GetTickCount(), request.graceTimeMs);
    task->AddRef();
    shell.pendingDisconnect.Set(task);
    PostShellTask(task);
    task->Release();
}

void OnExecute(Packet* packet)
{
    ExecuteRequest request;
    if (!Decode(packet, &request))
        return;
    VEK_LOG("PKT_EXECUTE %d\n", Shell().pumpRunning ? 1 : 0);
    // The decoder checked that the app struct lies within the payload; VekVerify checks its inner
    // layout against the payload's byte count.
    PacketReader payload = packet->Reader();
    if (ProcessAppstruct(payload.Current(), static_cast<uint32_t>(payload.Remaining()), &LaunchApplication,
                         nullptr) != 0) {
        VEK_LOG("Failed to process appstruct\n");
        return;
    }
    // A failed app struct returns before this, so auto-start waits for a later successful
    // PKT_EXECUTE.
    RunAutoStart();
}

void OnPopupSystemMenu(Packet* packet)
{
    PopupSystemMenu request;
    if (!Decode(packet, &request))
        return;
    ShellState& shell = Shell();
    HWND window = Widen(request.window);
    HWND foreground = GetForegroundWindow();
    // Zero until the first PKT_WORKAREA has been handled.
    const int bottom = shell.workArea[3];
    VEK_LOG("PKT_POPUPSYSTEMMENU 0x%lx %d/%d (/%d); 0x%lx\n", static_cast<unsigned long>(request.window),
            static_cast<int>(request.x), static_cast<int>(request.y), bottom, HandleText(foreground));
    // The menu opens at the bottom edge of the work area, where the client's taskbar is; the
    // client's y is only logged.
    if (window == foreground) {
        ShowSystemMenuAt(window, request.x, bottom);
        shell.lastPollTick = 0;
        // The task thread may be waiting for its next poll: this is the read thread.
        if (Thread* thread = shell.taskThread.load())
            thread->Wake();
        return;
    }
    // A window that is not yet in the foreground is first asked to come forward, and its menu is
    // left to PostDelayedSystemMenu rather than shown here.
    SetForegroundWindowWithRetry(window);
    PostDelayedSystemMenu(window, request.x, bottom);
}

void OnHello(Packet* packet)
{
    ClientHello hello;
    if (!Decode(packet, &hello))
        return;
    ShellState& shell = Shell();
    InitializeShell();
    shell.helloReceived = true;
    shell.startOptions = hello.startOptions;
    shell.notifyIconVersion = hello.notifyIconVersion;
    // Only the value 1 counts as Windows 7; any other value counts as not.
    shell.clientIsWindows7 = hello.windows7 == 1;
    SetDesktopParameters();
    // The work-area request carries the current background colour. The gate is opened only after
    // this request has been sent.
    SendPayloadToClient(PKT_GETWORKAREA, WorkAreaRequest{shell.backgroundColor.load()});
    shell.gate.Set(true);
    VEK_LOG("Protocol initialized\n");
    // Last, so the client learns of every existing window once the session is set up.
    ReportAllWindows();
}

void OnTrayMessage(Packet* packet)
{
    TrayMessage message;
    if (!Decode(packet, &message))
        return;
    if (GetDebugFlags() & kDebugTrayMessages)
        VEK_LOG("PKT_TRAY_MESSAGE 0x%lx/0x%lx (version %d)!\n", static_cast<unsigned long>(message.lParam),
                static_cast<unsigned long>(message.wParam), static_cast<int>(message.notifyVersion));
    // Before version 4 a program opens its context menu where the cursor is, not where the
    // message says.
    if (message.notifyVersion != 4 && (message.lParam == WM_RBUTTONDOWN || message.lParam == WM_RBUTTONUP))
        SetCursorPos(message.x, message.y);
    // The program's own callback message, with wParam and lParam as the client sent them.
    PostMessageW(Widen(message.window), message.callbackMessage, message.wParam, message.lParam);
}

void OnDoDisconnect()
{
    VEK_LOG("PKT_DODISCONNECT\n");
    // Acts only while the connection is active, so a PKT_DODISCONNECT that arrives after the close
    // does nothing.
    MutexLock lock(Shell().connectionLock);
    if (IsShellConnectionActive())
        gTimeToExit = 1;
}

void OnBackgroundColor(Packet* packet)
{
    BackgroundColor color;
    if (!Decode(packet, &color))
        return;
    // A colour at or above the limit is ignored, but the task is still posted and the background
    // windows are made again with the colour already held.
    if (color.color < kBackgroundColorLimit)
        Shell().backgroundColor = color.color;
    PostShellTask(NewCreateBkgWindowTask());
}

void OnWindowMinimize(Packet* packet)
{
    WindowMinimize request;
    if (!Decode(packet, &request))
        return;
    VEK_LOG("PKT_WINDOW_MINIMIZE(0x%lx), CODE=%d\n", static_cast<unsigned long>(request.window),
            static_cast<int>(request.code));
    // A zero window does nothing; a code other than kMinimize or kRestore is only logged.
    if (!request.window)
        return;
    if (request.code == WindowMinimize::kMinimize)
        ShowWindowAsync(Widen(request.window), SW_MINIMIZE);
    else if (request.code == WindowMinimize::kRestore)
        ShowWindowAsync(Widen(request.window), SW_RESTORE);
    else
        VEK_LOG("Unknown code\n");
}

void OnTaskbarCreated(Packet* packet)
{
    TaskbarCreated created;
    if (!Decode(packet, &created))
        return;
    VEK_LOG("GOT PKT_TASKBAR_CREATED %u\n", static_cast<unsigned>(created.alive));
    // Values other than 0 and 1 leave taskbarAlive as it was; only 1 makes programs add their
    // icons again.
    if (created.alive == 1) {
        Shell().taskbarAlive = true;
        // Programs add their icons again on "TaskbarCreated".
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    } else if (created.alive == 0) {
        Shell().taskbarAlive = false;
    }
}

void OnTrayGetRect(Packet* packet)
{
    TrayGetRectAnswer answer;
    if (Decode(packet, &answer))
        OnTrayGetRectAnswer(answer);
}

void OnTrayResultPacket(Packet* packet)
{
    TrayResult result;
    if (Decode(packet, &result))
        OnTrayResult(result);
}

} // namespace

int SendHello()
{
    ShellState& shell = Shell();
    // Returns whatever SendPayloadToClient returns.
    return SendPayloadToClient(
        PKT_HELLO, ShellHello{ToWireGuid(shell.sessionGuid), shell.settings.remoteAppGraceTime, shell.startOptions});
}

void OnShellPacket(Packet* packet, void*)
{
    ShellState& shell = Shell();
    if (!packet) {
        // The peer speaks another packet version: before the hello exchange it is no client of
        // this shell, so the session ends.
        if (!shell.helloReceived)
            gTimeToExit = 1;
        return;
    }
    const uint32_t code = packet->Type();
    if (GetDebugFlags() & kDebugPacketCodes)
        VEK_LOG("Packet Received: %lu\n", static_cast<unsigned long>(code));
    // Any packet shows that the client is still there: a disconnect grace time ends here.
    shell.pendingDisconnect.CancelPending();

    // A code with no case is ignored, though it has still cancelled the pending disconnect above.
    switch (code) {
    case PKT_WINDOW_CLOSE:
        OnWindowClose(packet);
        break;
    case PKT_WINDOW_ACTIVATE:
        OnWindowActivate(packet);
        break;
    case PKT_WORKAREA:
        OnWorkArea(packet);
        break;
    case PKT_DISCONNECT:
        OnDisconnect(packet);
        break;
    case PKT_EXECUTE:
        OnExecute(packet);
        break;
    case PKT_POPUPSYSTEMMENU:
        OnPopupSystemMenu(packet);
        break;
    case PKT_HELLO:
        OnHello(packet);
        break;
    case PKT_TRAY_MESSAGE:
        OnTrayMessage(packet);
        break;
    case PKT_DODISCONNECT:
        // This packet's handler reads no payload, so there is nothing to decode.
        OnDoDisconnect();
        break;
    case PKT_BACKGROUND_COLOR:
        OnBackgroundColor(packet);
        break;
    case PKT_TRAY_GETRECT:
        OnTrayGetRect(packet);
        break;
    case PKT_WINDOW_MINIMIZE:
        OnWindowMinimize(packet);
        break;
    case PKT_TASKBAR_CREATED:
        OnTaskbarCreated(packet);
        break;
    case PKT_TRAY_RESULT:
        OnTrayResultPacket(packet);
        break;
    default:
        break;
    }
}
