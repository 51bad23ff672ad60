/*
 * Keeps the captured windows in one process-lifetime vector behind one mutex, which every
 * operation takes. FindAddRemove does the lookup, the add and the remove as a single locked step.
 */
#include "CapturedWindows.h"

#include <algorithm>

namespace {

Mutex& TheMutex()
{
    static Mutex* mutex = new Mutex();
    return *mutex;
}

std::vector<HWND>& Windows()
{
    static std::vector<HWND>* windows = new std::vector<HWND>();
    return *windows;
}

} // namespace

bool CapturedWindows::FindAddRemove(HWND window, bool add, bool remove)
{
    MutexLock lock(TheMutex());
    std::vector<HWND>& windows = Windows();
    // A window appears at most once, since it is appended only after the lookup failed.
    auto it = std::find(windows.begin(), windows.end(), window);
    if (it != windows.end()) {
        if (remove)
            windows.erase(it);
        return true;
    }
    if (add)
        windows.push_back(window);
    return false;
}

size_t CapturedWindows::Count()
{
    MutexLock lock(TheMutex());
    return Windows().size();
}

std::vector<HWND> CapturedWindows::Snapshot()
{
    MutexLock lock(TheMutex());
    return Windows();
}

Mutex& CapturedWindows::Lock() { return TheMutex(); }

void CapturedWindows::ResetForTests()
{
    MutexLock lock(TheMutex());
    Windows().clear();
}
