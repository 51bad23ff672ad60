#pragma once
// A lock of one process (recursive for its owning thread) and its scoped guard. None of these
// locks is ever shared with another process, so it is a critical section rather than a kernel
// mutex: an uncontended lock and unlock then stay in the process instead of costing two calls
// into the kernel (under Wine, two round trips to wineserver) each.

#include <windows.h>

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    // Only by the thread that holds the lock.
    void Unlock();

private:
    CRITICAL_SECTION m_section;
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
