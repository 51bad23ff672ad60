#pragma once
// Holds the session window's quit mutex for one scope. The plug-in's quit question and the launch
// timer both run on the window's thread, so the wait only runs out when something is badly wrong;
// the caller then goes on rather than blocking the plug-in or the user interface for good.
#include <windows.h>

class QuitLock {
public:
    static constexpr DWORD kWaitMs = 5000;
    explicit QuitLock(HANDLE mutex) : m_mutex(mutex) {
        m_held = mutex && WaitForSingleObject(mutex, kWaitMs) == WAIT_OBJECT_0;
    }
    ~QuitLock() { if (m_held) ReleaseMutex(m_mutex); }
    QuitLock(const QuitLock&) = delete;
    QuitLock& operator=(const QuitLock&) = delete;
    bool held() const { return m_held; }

private:
    HANDLE m_mutex;
    bool m_held = false;
};
