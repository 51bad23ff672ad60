#pragma once
// The windows of one process that the hook reports on, with the counters the diagnostics post.
// Every thread of the process runs the hook for its own windows, so all access goes through
// Guard.

#include "SrwLockGuard.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

class TrackedWindowList {
public:
    class Guard : public SrwLockGuard {
    public:
        explicit Guard(TrackedWindowList& list) : SrwLockGuard(list.m_lock) {}
    };

    // The members below expect the caller to hold a Guard.
    bool Contains(HWND window) const
    {
        return std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end();
    }
    // False when there is no memory for it: the hook then reports on the window as untracked
    // rather than let an exception unwind into the system's message dispatch.
    bool Append(HWND window)
    {
        try {
            m_windows.push_back(window);
            return true;
        } catch (...) {
            return false;
        }
    }
    void Remove(HWND window)
    {
        m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
    }
    size_t Size() const { return m_windows.size(); }

    uint32_t moveCount = 0;  // WM_MOVE and WM_SIZE seen
    uint32_t eventCount = 0; // hooked messages that concerned a tracked window

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    std::vector<HWND> m_windows;
};
