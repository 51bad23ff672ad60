// A lock of the plug-in whose release result is handed back to the caller: the plug-in's exports
// VirtualChannelExit and SetSharedMemory answer with the release result of their lock (TRUE, or
// FALSE with ERROR_NOT_OWNER for a thread that does not hold it, as ReleaseMutex answers).
//
// Never shared with another process, so a critical section rather than a kernel mutex: the
// launch-request ring reader takes its lock every 10 ms, which as a kernel mutex cost two calls
// into the kernel (two wineserver round trips under Wine) each time even in an idle session.
#pragma once

#include <windows.h>

class ResultMutex {
public:
    ResultMutex() { InitializeCriticalSection(&m_section); }
    ~ResultMutex() { DeleteCriticalSection(&m_section); }
    ResultMutex(const ResultMutex&) = delete;
    ResultMutex& operator=(const ResultMutex&) = delete;

    // WAIT_OBJECT_0 once held (recursive for the holder), or WAIT_TIMEOUT after timeoutMs.
    DWORD Wait(DWORD timeoutMs = INFINITE)
    {
        if (timeoutMs == INFINITE) {
            EnterCriticalSection(&m_section);
        } else {
            const DWORD start = GetTickCount();
            while (!TryEnterCriticalSection(&m_section)) {
                if (GetTickCount() - start >= timeoutMs)
                    return WAIT_TIMEOUT;
                Sleep(1);
            }
        }
        m_owner = GetCurrentThreadId();
        ++m_depth;
        return WAIT_OBJECT_0;
    }
    BOOL Release()
    {
        if (m_owner != GetCurrentThreadId() || m_depth == 0) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--m_depth == 0)
            m_owner = 0;
        LeaveCriticalSection(&m_section);
        return TRUE;
    }

private:
    CRITICAL_SECTION m_section;
    volatile DWORD m_owner = 0; // written only by the holder
    unsigned m_depth = 0;
};
