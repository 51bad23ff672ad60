#include <libcommon/Mutex.h>

#include <libcommon/DebugLog.h>

namespace {
// Set while this thread logs a failed wait: the log itself takes a Mutex, and a wait that fails
// for good (an invalid handle) would otherwise log itself for ever.
thread_local bool t_loggingFailedWait = false;
}

Mutex::Mutex() : m_handle(CreateMutexW(nullptr, FALSE, nullptr)) {}

Mutex::~Mutex()
{
    if (m_handle)
        CloseHandle(m_handle);
}

void Mutex::Lock()
{
    DWORD result = WaitForSingleObjectEx(m_handle, INFINITE, FALSE);
    if (result != WAIT_OBJECT_0 && !t_loggingFailedWait) {
        DWORD error = GetLastError();
        t_loggingFailedWait = true;
        WriteLog(__FILE__, __LINE__,
                 FormatLogText("WaitForSingleObjectEx: 0x%x 0x%x %d\n", static_cast<unsigned>(result),
                               static_cast<unsigned>(error), static_cast<int>(GetCurrentThreadId())));
        t_loggingFailedWait = false;
    }
}

void Mutex::Unlock()
{
    ReleaseMutex(m_handle);
}
