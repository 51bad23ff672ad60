#pragma once
// Starting a helper program in a test. Wine now and then loses a new process while it is still
// loading (without its preloader, for one, when a Unix library lies where the process's shared
// user data goes): the start fails with ERROR_INTERNAL_ERROR and the process is gone before any
// of its code ran. Nothing of it is left to clean up, so starting it again is what a user would
// do; every other failure reaches the test unchanged.
#include <windows.h>

// start: makes one start, true when the program runs, false with the reason as the last error.
template <typename Start>
bool RetryingLostStart(Start start)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start())
            return true;
        if (GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    return false;
}

inline BOOL CreateProcessRetryingLostStart(const wchar_t* application, wchar_t* commandLine,
                                           SECURITY_ATTRIBUTES* processAttributes,
                                           SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles,
                                           DWORD creationFlags, void* environment, const wchar_t* directory,
                                           STARTUPINFOW* startup, PROCESS_INFORMATION* info)
{
    return RetryingLostStart([&] {
        return CreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles,
                              creationFlags, environment, directory, startup, info) != FALSE;
    });
}
