/*
 * Enumerates the server's processes with WTSEnumerateProcessesW and keeps those of one session
 * whose modules match a name. It terminates each one it can open, and KillListedProcesses repeats
 * this once per listed name.
 */
#include "KillProcesses.h"

#include <libcommon/DebugLog.h>
#include <libcommon/ProcessUtils.h>

#include <wtsapi32.h>

DWORD OwnSessionId()
{
    DWORD sessionId = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &sessionId))
        return 0;
    return sessionId;
}

unsigned KillSessionProcessesByModule(const wchar_t* name, DWORD sessionId)
{
    if (!name || !*name)
        return 0;
    PWTS_PROCESS_INFOW processes = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count))
        return 0;
    const DWORD self = GetCurrentProcessId();
    unsigned ended = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD processId = processes[i].ProcessId;
        // The own process and other sessions' processes are passed over before any module test.
        if (processId == self || processes[i].SessionId != sessionId || !IsProcessOfModule(processId, name))
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId);
        // A process that cannot be opened with terminate rights is skipped and not counted.
        if (!process)
            continue;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        if (TerminateProcess(process, code)) {
            VEK_LOG("Killed process %lu (%ls)\n", static_cast<unsigned long>(processId), name);
            ++ended;
        }
        CloseHandle(process);
    }
    // The enumeration's array is freed here once, after the loop, on every path that got past the
    // enumeration.
    WTSFreeMemory(processes);
    return ended;
}

void KillListedProcesses(const std::vector<std::wstring>& names)
{
    const DWORD sessionId = OwnSessionId();
    for (const std::wstring& name : names)
        KillSessionProcessesByModule(name.c_str(), sessionId);
}
