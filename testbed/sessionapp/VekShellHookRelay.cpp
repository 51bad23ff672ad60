// VekShellHookRelay.exe: the testbed's stand-in for the system's shell-hook messages in the
// session (x64; never shipped). Windows tells the window that a shell registered with
// RegisterShellHookWindow about top-level windows through the registered message "SHELLHOOK":
// HSHELL_WINDOWCREATED when a window that gets a taskbar button appears, HSHELL_WINDOWDESTROYED
// when it goes, HSHELL_REDRAW when its title changes, HSHELL_WINDOWACTIVATED when it becomes the
// foreground window. Wine never sends them, so in the testbed this program watches the session's
// top-level windows and posts the same messages to the shell's tray window ("Shell_TrayWnd" of the
// process VekShell.exe).
//
// Command line: VekShellHookRelay.exe [--log PATH] [--poll-ms N] [--quiet-ms N] [--wait-ms N]
//   --log PATH     one line per posted message: "<ms> <code name> 0x<window> <title>"
//   --poll-ms N    poll interval (default 10)
//   --quiet-ms N   interval of the full look at every window once nothing has changed for two
//                  seconds (default 1000)
//   --wait-ms N    end when no tray window appeared within N ms (default 120000)
// It ends by itself once the tray window it served is gone (the shell ended with the session).
//
// A window gets a button (the taskbar's rule): visible, top-level, not WS_EX_TOOLWINDOW, and
// either unowned or WS_EX_APPWINDOW. Windows of this program are left out.
//
// Every read of another process's window is a wineserver round trip, so an idle session must not
// pay for a full look at every window each poll: that would be the relay's cost, not the shell's,
// in every idle figure of the session. Each poll only compares the list of top-level windows and
// the foreground window (a few reads, however many windows); the full look (style, owner, title of
// every window) runs on every poll while something changed within the last two seconds, and every
// --quiet-ms otherwise. The title is the text the system keeps for the window
// (InternalGetWindowText): asking each program for it (WM_GETTEXT) would run its message hooks.

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <CommandLine.h>
#include <TestbedText.h>

namespace {

const wchar_t kShellProgram[] = L"VekShell.exe";

using testbed::Narrow;

bool IsShellProcess(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    wchar_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    bool shell = false;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        const std::wstring full(path, size);
        const size_t slash = full.find_last_of(L"\\/");
        shell = _wcsicmp((slash == std::wstring::npos ? full : full.substr(slash + 1)).c_str(), kShellProgram) == 0;
    }
    CloseHandle(process);
    return shell;
}

// The shell's tray window; another program's "Shell_TrayWnd" (Wine's own explorer) is passed over.
HWND FindShellTray()
{
    HWND candidate = nullptr;
    while ((candidate = FindWindowExW(nullptr, candidate, L"Shell_TrayWnd", nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(candidate, &pid);
        if (IsShellProcess(pid))
            return candidate;
    }
    return nullptr;
}

std::wstring Title(HWND window)
{
    wchar_t text[512] = {};
    InternalGetWindowText(window, text, 512);
    text[511] = 0;
    return text;
}

BOOL CALLBACK ListWindow(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> windows;
    // Not EnumWindows: Wine's asks the server whether each window still exists before calling back.
    EnumDesktopWindows(GetThreadDesktop(GetCurrentThreadId()), ListWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The windows of `all` that get a button. A window's process never changes: `owners` keeps it.
std::vector<HWND> ButtonWindows(const std::vector<HWND>& all, std::map<HWND, DWORD>* owners)
{
    std::map<HWND, DWORD> seen;
    std::vector<HWND> windows;
    for (HWND window : all) {
        auto known = owners->find(window);
        DWORD pid = 0;
        if (known != owners->end())
            pid = known->second;
        else
            GetWindowThreadProcessId(window, &pid);
        seen[window] = pid;
        // Top-level windows: visible by their own WS_VISIBLE bit.
        if (pid == GetCurrentProcessId() || !(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE))
            continue;
        const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
        const bool app = (exStyle & WS_EX_APPWINDOW) != 0;
        if ((exStyle & WS_EX_TOOLWINDOW) && !app)
            continue;
        if (GetWindow(window, GW_OWNER) && !app)
            continue;
        windows.push_back(window);
    }
    owners->swap(seen);
    return windows;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    std::wstring logPath;
    DWORD pollMs = 10, quietMs = 1000, waitMs = 120000;
    const bool parsed = testbed::ParseCommandLine({}, [&](const std::wstring& name, const std::wstring& value) {
        if (name == L"--log")
            logPath = value;
        else if (name == L"--poll-ms")
            pollMs = wcstoul(value.c_str(), nullptr, 10);
        else if (name == L"--quiet-ms")
            quietMs = wcstoul(value.c_str(), nullptr, 10);
        else if (name == L"--wait-ms")
            waitMs = wcstoul(value.c_str(), nullptr, 10);
        else
            return false;
        return true;
    });
    if (!parsed)
        return 1;
    if (pollMs < 1)
        pollMs = 1;
    FILE* log = logPath.empty() ? nullptr : _wfopen(logPath.c_str(), L"ab");
    const ULONGLONG start = GetTickCount64();
    auto note = [&](const char* what, HWND window, const std::wstring& title) {
        if (!log)
            return;
        fprintf(log, "%llu %s 0x%llx %s\n", static_cast<unsigned long long>(GetTickCount64() - start), what,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), Narrow(title).c_str());
        fflush(log);
    };

    const UINT shellHook = RegisterWindowMessageW(L"SHELLHOOK");
    const ULONGLONG kBusyMs = 2000; // full looks on every poll for this long after a change
    std::map<HWND, std::wstring> known; // window -> title last reported
    std::map<HWND, DWORD> owners;       // window -> process
    std::vector<HWND> lastList;
    HWND tray = nullptr;
    HWND lastForeground = nullptr;
    ULONGLONG trayLost = 0, lastChange = 0, lastLook = 0;
    for (;;) {
        Sleep(pollMs);
        if (!tray || !IsWindow(tray)) {
            HWND found = FindShellTray();
            if (!found) {
                if (tray && !trayLost)
                    trayLost = GetTickCount64();
                // The shell has gone (its session ended), or never came.
                if ((trayLost && GetTickCount64() - trayLost > 1000) || (!tray && GetTickCount64() - start > waitMs))
                    break;
                continue;
            }
            if (found != tray) {
                note("tray", found, L"");
                // A new tray window (a restarted shell) knows none of the windows yet.
                known.clear();
                lastForeground = nullptr;
                lastChange = GetTickCount64();
            }
            tray = found;
            trayLost = 0;
        }
        const ULONGLONG tick = GetTickCount64();
        std::vector<HWND> all = TopLevelWindows();
        const HWND foreground = GetForegroundWindow();
        if (all != lastList || foreground != lastForeground)
            lastChange = tick;
        lastList = all;
        if (tick - lastChange > kBusyMs && tick - lastLook < quietMs)
            continue;
        lastLook = tick;

        std::map<HWND, std::wstring> now;
        for (HWND window : ButtonWindows(all, &owners)) {
            const std::wstring title = Title(window);
            now[window] = title;
            auto it = known.find(window);
            if (it == known.end()) {
                PostMessageW(tray, shellHook, HSHELL_WINDOWCREATED, reinterpret_cast<LPARAM>(window));
                note("HSHELL_WINDOWCREATED", window, title);
                lastChange = tick;
            } else if (it->second != title) {
                PostMessageW(tray, shellHook, HSHELL_REDRAW, reinterpret_cast<LPARAM>(window));
                note("HSHELL_REDRAW", window, title);
                lastChange = tick;
            }
        }
        for (const auto& entry : known) {
            if (!now.count(entry.first)) {
                PostMessageW(tray, shellHook, HSHELL_WINDOWDESTROYED, reinterpret_cast<LPARAM>(entry.first));
                note("HSHELL_WINDOWDESTROYED", entry.first, entry.second);
                lastChange = tick;
            }
        }
        known.swap(now);
        if (foreground != lastForeground) {
            lastForeground = foreground;
            if (known.count(foreground)) {
                PostMessageW(tray, shellHook, HSHELL_WINDOWACTIVATED, reinterpret_cast<LPARAM>(foreground));
                note("HSHELL_WINDOWACTIVATED", foreground, known[foreground]);
            }
        }
    }
    note("end", nullptr, L"");
    if (log)
        fclose(log);
    return 0;
}
