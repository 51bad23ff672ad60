#pragma once
// Unnamed Win32 mutex (recursive for its owning thread) and its scoped guard.

#include <windows.h>

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // A wait that does not return WAIT_OBJECT_0 is logged and the caller carries on as if it held
    // the mutex (an abandoned mutex is in fact owned after the wait).
    void Lock();
    void Unlock();

private:
    HANDLE m_handle;
};

class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};
