#pragma once
// The lock that client processes share over one registry segment: a named Win32 mutex, always
// taken with a time-out. A process that ends while holding it does not block the others (the
// system hands the abandoned mutex to the next waiter), and a process that hangs while holding it
// only delays them by the time-out.
#include <QString>

class SessionLock {
public:
    explicit SessionLock(const QString& name);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    bool isValid() const { return handle_ != nullptr; }
    // True when the lock was taken within timeoutMs (also when it was abandoned by its holder).
    bool acquire(unsigned long timeoutMs);
    void release();

private:
    void* handle_ = nullptr;
};

// Holds a SessionLock for one scope; held() tells whether the time-out ran out first.
class SessionLockGuard {
public:
    SessionLockGuard(SessionLock& lock, unsigned long timeoutMs) : lock_(lock), held_(lock.acquire(timeoutMs)) {}
    ~SessionLockGuard()
    {
        if (held_)
            lock_.release();
    }
    SessionLockGuard(const SessionLockGuard&) = delete;
    SessionLockGuard& operator=(const SessionLockGuard&) = delete;

    bool held() const { return held_; }

private:
    SessionLock& lock_;
    bool held_;
};
