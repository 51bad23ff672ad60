/*
 * Holds the tracked windows in a mutex-guarded vector with linear lookups. Logging under debug bit
 * 4 always happens outside the lock.
 */
#include "WHList.h"

#include "HandleWord.h"

#include <libcommon/DebugLog.h>
#include <libcommon/Mutex.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kDebugWindowTracking = 4;

Mutex g_lock;
std::vector<HWND> g_windows;

bool Verbose() { return (GetDebugFlags() & kDebugWindowTracking) != 0; }

} // namespace

void WHList::Add(HWND window)
{
    if (Verbose())
        VEK_LOG("WH.Add: 0x%lx\n", HandleText(window));
    MutexLock lock(g_lock);
    // A window already present is not added again, so each handle appears at most once.
    if (std::find(g_windows.begin(), g_windows.end(), window) == g_windows.end())
        g_windows.push_back(window);
}

bool WHList::Exists(HWND window)
{
    bool found;
    {
        MutexLock lock(g_lock);
        // The result is copied out inside the block so the lock is released before logging.
        found = std::find(g_windows.begin(), g_windows.end(), window) != g_windows.end();
    }
    if (Verbose())
        VEK_LOG("WH.Exists: 0x%lx (%d)\n", HandleText(window), found ? 1 : 0);
    return found;
}

void WHList::Remove(HWND window)
{
    if (Verbose())
        VEK_LOG("WH.Remove: 0x%lx\n", HandleText(window));
    MutexLock lock(g_lock);
    // Erase-remove drops the handle; removing a window that is not present changes nothing.
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), window), g_windows.end());
}

void WHList::ResetForTests()
{
    MutexLock lock(g_lock);
    g_windows.clear();
}
