#pragma once
// Scoped exclusive hold of a slim reader/writer lock. The hook takes its locks after every
// window procedure call in every hooked process, where a kernel mutex would cost a system call.

#include <windows.h>

class SrwLockGuard {
public:
    explicit SrwLockGuard(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~SrwLockGuard() { ReleaseSRWLockExclusive(&m_lock); }
    SrwLockGuard(const SrwLockGuard&) = delete;
    SrwLockGuard& operator=(const SrwLockGuard&) = delete;

private:
    SRWLOCK& m_lock;
};
