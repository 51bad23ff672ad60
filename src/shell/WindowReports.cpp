#include "WindowReports.h"

#include "BackgroundWindows.h"
#include "CapturedWindows.h"
#include "HandleWord.h"
#include "ShellConnection.h"
#include "ShellState.h"
#include "ShellTray.h"
#include "VekWinShellTray.h"
#include "WHList.h"
#include "WindowDump.h"
#include "WindowIcons.h"

#include <libcommon/CodePage.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ProcessHandle.h>
#include <libcommon/PacketCodes.h>

#include <psapi.h>
#include <vector>

namespace {

constexpr DWORD kModulePathBytes = 260;
constexpr int kTitleBufferBytes = 1024;

BOOL CALLBACK CollectUncaptured(HWND window, LPARAM param)
{
    if (IsWindowVisible(window) && !CapturedWindows::Contains(window) && !BackgroundWindows::Contains(window)) {
        VEK_LOG("Adding uncaptured window 0x%lx\n", HandleText(window));
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    }
    return TRUE;
}

// Sends the announcement unless the window left the list meanwhile: its close may already have
// gone out, and an announcement after it would leave the client a button for a window that is
// gone.
void AnnounceIfCaptured(HWND window, uint32_t known)
{
    const WindowAnnouncement announcement = ReadWindowAnnouncement(window);
    MutexLock lock(CapturedWindows::Lock());
    if (!CapturedWindows::Contains(window))
        return;
    SendWindowAnnouncement(announcement, known);
    if (known)
        VEK_LOG("procfn 0x%lx\n", HandleText(window));
}

} // namespace

std::string GetProcessEXEName(DWORD processId)
{
    ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    VEK_LOG("GetProcessEXEName %lu %lu\n", static_cast<unsigned long>(processId), HandleText(process.Get()));
    // The caller's own buffer: this runs on the task thread and on the read thread.
    char path[kModulePathBytes] = {};
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (!process.Get() || !EnumProcessModules(process.Get(), &module, sizeof module, &needed) ||
        !GetModuleFileNameExA(process.Get(), module, path, kModulePathBytes)) {
        VEK_LOG("NOEXE\n");
        return std::string();
    }
    VEK_LOG("EXE: %s\n", path);
    return path;
}

std::string ReadWindowTitle(HWND window)
{
    char title[kTitleBufferBytes] = {};
    GetWindowTextA(window, title, kTitleBufferBytes);
    return title;
}

WindowAnnouncement ReadWindowAnnouncement(HWND window)
{
    WindowAnnouncement announcement;
    announcement.window = window;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    std::wstring widePath;
    if (processId) {
        announcement.modulePath = GetProcessEXEName(processId);
        announcement.hasPath = !announcement.modulePath.empty();
        if (announcement.hasPath) {
            VEK_LOG("PROCFN\n");
            const ConvertedText converted(announcement.modulePath.c_str());
            if (converted.Wide())
                widePath = converted.Wide();
        }
    }
    announcement.title = ReadWindowTitle(window);
    announcement.hasIcon = ReadWindowIcon(window, widePath, &announcement.icon);
    return announcement;
}

void SendWindowAnnouncement(const WindowAnnouncement& announcement, uint32_t known)
{
    if (!ShellConnection())
        return;
    const uint32_t window = HandleWord(announcement.window);
    if (announcement.hasPath) {
        SendPayloadToClient(PKT_WINDOW_NEW, WindowNew{window, known ? 1u : 0u, announcement.modulePath});
        VEK_LOG("MODULE: %s\n", announcement.modulePath.c_str());
    }
    SendPayloadToClient(PKT_WINDOW_TITLE, WindowTitle{window, announcement.title});
    if (announcement.hasIcon)
        SendPayloadToClient(PKT_WINDOW_ICON, announcement.icon);
}

void SendWindowTitle(HWND window)
{
    if (!ShellConnection())
        return;
    SendPayloadToClient(PKT_WINDOW_TITLE, WindowTitle{HandleWord(window), ReadWindowTitle(window)});
}

void SendWindowClose(HWND window)
{
    if (!ShellConnection())
        return;
    SendPayloadToClient(PKT_WINDOW_CLOSE, WindowTarget{HandleWord(window)});
}

void ReportAllWindows()
{
    if (!ShellConnection())
        return;
    std::vector<HWND> known;
    std::vector<HWND> added;
    {
        // The test and the capture of the uncaptured windows are one step: a window the tray
        // window captures meanwhile is either in the list already or found here, never both.
        MutexLock lock(CapturedWindows::Lock());
        known = CapturedWindows::Snapshot();
        if (!Shell().reconnected.exchange(false)) {
            EnumWindows(&CollectUncaptured, reinterpret_cast<LPARAM>(&added));
            for (HWND window : added)
                CapturedWindows::FindAddRemove(window, true, false);
        }
    }
    for (HWND window : known)
        AnnounceIfCaptured(window, 1);
    for (HWND window : added)
        AnnounceIfCaptured(window, 0);
}

void VekWinShellTray::OnWindowCreated(HWND window)
{
    VEK_LOG("VekWinShellTray::OnWindowCreated(0x%lx)\n", HandleText(window));
    if (GetDebugFlags() & kDebugWindowDump) {
        std::string dump;
        AppendWindowDump(&dump, window);
        VEK_LOG("%s", dump.c_str());
    }
    if (BackgroundWindows::Contains(window))
        return;
    ProtocolGate& gate = Shell().gate;
    // Read before the gate is held: the icon query waits on the window's program.
    WindowAnnouncement announcement;
    bool read = false;
    if (gate.IsOpen() && !CapturedWindows::Contains(window)) {
        announcement = ReadWindowAnnouncement(window);
        read = true;
    }
    {
        ProtocolGateHold hold(gate);
        if (CapturedWindows::FindAddRemove(window, true, false)) {
            VEK_LOG("Already have 0x%lx\n", HandleText(window));
            return;
        }
        // A window captured while the gate is closed is announced by ReportAllWindows.
        if (!gate.IsOpen())
            return;
        if (read) {
            SendWindowAnnouncement(announcement, 0);
            return;
        }
    }
    // The gate opened after the first look: read now, outside the gate, and announce the window
    // unless the protocol closed or the window went meanwhile.
    announcement = ReadWindowAnnouncement(window);
    ProtocolGateHold hold(gate);
    if (gate.IsOpen() && CapturedWindows::Contains(window))
        SendWindowAnnouncement(announcement, 0);
}

int VekWinShellTray::OnWindowDestroyed(HWND window)
{
    if (!BackgroundWindows::Contains(window)) {
        ProtocolGate& gate = Shell().gate;
        ProtocolGateHold hold(gate);
        if (CapturedWindows::FindAddRemove(window, false, true)) {
            VEK_LOG("GetShellWindow: 0x%lx\n", HandleText(GetShellWindow()));
            VEK_LOG("VekWinShellTray::OnWindowDestroyed(0x%lx)\n", HandleText(window));
            if (gate.IsOpen())
                SendWindowClose(window);
        }
    }
    WHList::Remove(window);
    return 1;
}

void VekWinShellTray::OnWindowUpdated(HWND window)
{
    VEK_LOG("VekWinShellTray::OnWindowUpdated(0x%lx)\n", HandleText(window));
    if (BackgroundWindows::Contains(window) || window == ShellTrayWindow())
        return;
    ProtocolGate& gate = Shell().gate;
    ProtocolGateHold hold(gate);
    if (gate.IsOpen())
        SendWindowTitle(window);
}
