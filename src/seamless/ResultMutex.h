// An unnamed Win32 mutex whose release result is handed back to the caller: the plug-in's exports
// VirtualChannelExit and SetSharedMemory answer with the ReleaseMutex result of their mutex.
#pragma once

#include <windows.h>

class ResultMutex {
public:
    ResultMutex() : m_handle(CreateMutexW(nullptr, FALSE, nullptr)) {}
    ~ResultMutex()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    ResultMutex(const ResultMutex&) = delete;
    ResultMutex& operator=(const ResultMutex&) = delete;

    // WAIT_OBJECT_0 (or WAIT_ABANDONED, which also gives ownership), WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD timeoutMs = INFINITE) { return WaitForSingleObject(m_handle, timeoutMs); }
    BOOL Release() { return ReleaseMutex(m_handle); }

private:
    HANDLE m_handle;
};
