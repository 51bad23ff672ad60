/*
 * Runs the shell on the main thread from start-up to log-off. RunShell reads the registry lists,
 * hides the container window, logs the monitors, applies the desktop parameters, starts the task
 * thread and ends the listed processes, then sleeps until gTimeToExit is set. The shutdown keeps
 * an order: the hook is uninstalled, DisconnectTask is posted and the main thread waits for
 * gOkToQuit, the task thread is stopped, and only then is the session logged off.
 */
#include "ShellMain.h"

#include "DesktopParameters.h"
#include "DisconnectTasks.h"
#include "KillProcesses.h"
#include "ShellConfig.h"
#include "ShellState.h"
#include "ShellTasks.h"

#include <libcommon/DebugLog.h>
#include <libcommon/WindowUtils.h>

#include <shellhook/ShellHook.h>

#include <wtsapi32.h>

namespace {

constexpr DWORD kMainLoopSleepMs = 500;

BOOL CALLBACK LogMonitor(HMONITOR, HDC, LPRECT rect, LPARAM)
{
    VEK_LOG("MONITOR %lu %lu %lu %lu\n", static_cast<unsigned long>(rect->left), static_cast<unsigned long>(rect->top),
            static_cast<unsigned long>(rect->right), static_cast<unsigned long>(rect->bottom));
    // Returning TRUE lets EnumDisplayMonitors go on, so one line is logged per monitor.
    return TRUE;
}

} // namespace

void HideSessionContainerWindow()
{
    HWND container = FindTopLevelWindow();
    if (container)
        ShowWindow(container, SW_HIDE);
}

void LogMonitors() { EnumDisplayMonitors(nullptr, nullptr, &LogMonitor, 0); }

void SetShutdownParameters()
{
    VEK_LOG("Entering mainloop\n");
    // Ended late and without the "not responding" retry at log-off: the session's programs get
    // their WM_QUERYENDSESSION first.
    if (!SetProcessShutdownParameters(100, SHUTDOWN_NORETRY))
        VEK_LOG("Failed to set shutdown parameters\n");
    // Read back after the set, so the log shows the values in effect even when the set failed.
    DWORD level = 0, flags = 0;
    GetProcessShutdownParameters(&level, &flags);
    VEK_LOG("Level: 0x%0x, Flags: 0x%0x\n", static_cast<unsigned>(level), static_cast<unsigned>(flags));
}

void WaitForFlag(const std::atomic<LONG>& flag)
{
    while (!flag)
        Sleep(kMainLoopSleepMs);
}

void LogOffSession()
{
    VEK_LOG("Logging off session\n");
    // Two routes to the same log-off are tried in turn; a failure of either is only logged, and
    // RunShell still returns 0.
    if (!WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, FALSE))
        VEK_LOG("WTSLogoffSession failed with error code 0x%lx\n", static_cast<unsigned long>(GetLastError()));
    VEK_LOG("Exiting windows\n");
    if (!ExitWindowsEx(EWX_LOGOFF, SHTDN_REASON_MINOR_NETWORK_CONNECTIVITY))
        VEK_LOG("ExitWindowsEx failed with error code 0x%lx\n", static_cast<unsigned long>(GetLastError()));
    VEK_LOG("Exiting VekShell\n");
}

int RunShell(HINSTANCE instance)
{
    InitDebugLog(kShellDebugKey, kShellModuleName, kDefaultLogFolder);
    ShellState& shell = Shell();
    shell.sysProcs = ReadZeroValueNames(kSysProcsKey);
    HideSessionContainerWindow();
    LogMonitors();
    SetDesktopParameters();
    shell.instance = instance;

    Thread* taskThread = StartTasks();

    shell.killProcesses = ReadZeroValueNames(kKillProcessesKey);
    KillListedProcesses(shell.killProcesses);

    SetShutdownParameters();
    // The session's whole life is spent here; a set flag is seen at most about 500 ms later.
    WaitForFlag(gTimeToExit);
    VEK_LOG("Got gTimeToExit\n");
    UninstallHook();
    VEK_LOG("Starting DisconnectTask\n");
    // Without a task thread nothing would ever set gOkToQuit, since only DisconnectTask sets it,
    // so both the post and that wait are skipped.
    if (taskThread) {
        PostShellTask(new DisconnectTask());
        WaitForFlag(gOkToQuit);
        VEK_LOG("Got gOkToQuit\n");
        shell.taskThread = nullptr;
        taskThread->Stop();
    }
    PostQuitMessage(0);
    LogOffSession();
    return 0;
}
