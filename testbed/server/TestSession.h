#pragma once
// The processes of the testbed session: the staged alternate shell, everything it starts (one job
// holds them all), and the windows registered for session notifications.
//
// Staging: the shell runs from a session folder that holds links to (or copies of) the shell, the
// DLLs of the shell's own folder, the extra files named by the server's command line, the
// stand-in wtsapi32.dll and the stand-in runonce.exe. The load order "native,builtin" for
// wtsapi32 is set for the shell's program name (value "wtsapi32" of the key
// HKCU\Software\Wine\AppDefaults\<name>\DllOverrides), so the loader takes the stand-in from the
// program's folder; every program outside the session folder still gets Wine's own. The folder also leads the shell's PATH, so that
// "runonce.exe" is found however it is searched for.
#include "Win32Handle.h"

#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testbed {

struct SessionLayout {
    std::wstring sessionDir;                // made if missing; emptied at the end
    std::wstring wtsapiDll;                 // the stand-in wtsapi32.dll
    std::wstring runonceExe;                // the stand-in runonce.exe (may be missing)
    std::vector<std::wstring> allowedDirs;  // folders the alternate shell may come from
    std::vector<std::wstring> stageFiles;   // extra file names from the shell's folder
    std::wstring pipePrefix;                // value of VEK_TESTBED_PIPE
};

class TestSession {
public:
    explicit TestSession(SessionLayout layout);
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // Stages and starts the alternate shell ("program arguments"; a program without a folder is
    // looked for in the first allowed folder). 0, or the Win32 error that stopped it.
    DWORD Start(const std::wstring& alternateShell, const std::wstring& workingDirectory);

    // Signalled when the shell process ends.
    HANDLE ShellProcess() const { return m_shell.Get(); }
    DWORD ShellProcessId() const { return m_shellId; }
    DWORD SessionId() const { return m_sessionId; }

    // Session notifications (WTSRegisterSessionNotification of the stand-in).
    bool Register(HWND window);
    void Unregister(HWND window);
    // Posts WM_WTSSESSION_CHANGE (code, session id) to every registered window that still exists.
    void Notify(WPARAM code);

    // Ends every process still left in the session (the job, and the shell's descendants found
    // through toolhelp should the job not hold them), then removes the staged files.
    void KillRemaining();

private:
    bool Stage(const std::wstring& program, std::wstring* staged);
    bool PreferStandIn(const std::wstring& programName);
    std::vector<wchar_t> Environment() const;
    bool InSession(DWORD processId) const;

    SessionLayout m_layout;
    Win32Handle m_job;
    Win32Handle m_shell;
    DWORD m_shellId = 0;
    DWORD m_sessionId = 0;
    std::vector<std::wstring> m_stagedFiles;
    std::wstring m_overrideKey; // the load-order entry this session made, removed at its end
    std::mutex m_windowsLock;
    std::set<HWND> m_windows;
};

// Helpers shared with the server's command line.
std::wstring FolderOf(const std::wstring& path);       // with the trailing backslash
std::wstring FullPath(const std::wstring& path);
bool FileExists(const std::wstring& path);

} // namespace testbed
