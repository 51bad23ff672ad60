#include <libcommon/ProcessUtils.h>

#include <libcommon/DebugLog.h>
#include <libcommon/ProcessHandle.h>

#include <psapi.h>
#include <wtsapi32.h>

#include <cwchar>

namespace {

constexpr DWORD kMaxModules = 1024;

} // namespace

bool IsProcessOfModule(DWORD processId, const wchar_t *path)
{
    // An empty path is contained in every file name: it would make every process a match (a
    // KillProcesses list with an empty value name would end the whole session).
    if (!path || !*path)
        return false;
    wchar_t wanted[MAX_PATH];
    wcsncpy(wanted, path, MAX_PATH - 1);
    wanted[MAX_PATH - 1] = L'\0';
    CharLowerW(wanted);

    ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process.Get())
        return false;
    HMODULE *modules = new HMODULE[kMaxModules];
    DWORD needed = 0;
    bool found = false;
    if (EnumProcessModules(process.Get(), modules, kMaxModules * sizeof(HMODULE), &needed)) {
        // needed is what the process has, which can be more than the room given.
        DWORD count = needed / sizeof(HMODULE);
        if (count > kMaxModules)
            count = kMaxModules;
        for (DWORD i = 0; i < count && !found; ++i) {
            wchar_t name[MAX_PATH] = {};
            if (GetModuleFileNameExW(process.Get(), modules[i], name, MAX_PATH) == 0)
                continue;
            CharLowerW(name);
            found = wcsstr(name, wanted) != nullptr;
        }
    }
    delete[] modules;
    return found;
}

DWORD KillProcessesByModule(const wchar_t *path)
{
    PWTS_PROCESS_INFOW processes = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count))
        return 0;
    DWORD exitCode = 0;
    const DWORD self = GetCurrentProcessId();
    for (DWORD i = 0; i < count; ++i) {
        const DWORD processId = processes[i].ProcessId;
        // A path that also matches a module of the caller (a shared DLL, say) must not end the
        // caller in the middle of its own start-up.
        if (processId == self || !IsProcessOfModule(processId, path))
            continue;
        ProcessHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId));
        if (!process.Get())
            continue;
        DWORD code = 0;
        GetExitCodeProcess(process.Get(), &code);
        if (TerminateProcess(process.Get(), code))
            exitCode = code;
    }
    WTSFreeMemory(processes);
    return exitCode;
}

DWORD StartProcess(const wchar_t *applicationName, const wchar_t *commandLine, HANDLE *process)
{
    if (process)
        *process = nullptr;
    if (!commandLine)
        return ERROR_INVALID_PARAMETER;
    const size_t length = wcslen(commandLine);
    if (length >= kStartProcessCommandLineChars)
        return ERROR_INSUFFICIENT_BUFFER;
    // CreateProcessW may write into the command line, so it gets a copy it owns.
    wchar_t *copy = new wchar_t[kStartProcessCommandLineChars];
    wmemcpy(copy, commandLine, length + 1);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    DWORD result = 0;
    if (CreateProcessW(applicationName, copy, nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                       nullptr, nullptr, &startup, &info)) {
        VEK_LOG("Success starting process\n");
        if (process)
            *process = info.hProcess;
        else
            CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    } else {
        result = GetLastError();
    }
    delete[] copy;
    return result;
}
