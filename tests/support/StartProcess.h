#pragma once
// Starting a helper program in a test. Wine now and then loses a new process while it is still
// loading, the more so on a busy machine: the start fails with ERROR_INTERNAL_ERROR and the
// process is gone before any of its code ran. Nothing of it is left to clean up, so starting it
// again is what a user would do; every other failure reaches the test unchanged.
#include <windows.h>

inline BOOL CreateProcessRetryingLostStart(const wchar_t* application, wchar_t* commandLine,
                                           SECURITY_ATTRIBUTES* processAttributes,
                                           SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles,
                                           DWORD creationFlags, void* environment, const wchar_t* directory,
                                           STARTUPINFOW* startup, PROCESS_INFORMATION* info)
{
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3; ++attempt) {
        started = CreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles,
                                 creationFlags, environment, directory, startup, info);
        if (started || GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    return started;
}
