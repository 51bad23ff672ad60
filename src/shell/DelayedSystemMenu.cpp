/*
 * Hands system-menu requests to the tray window. Each request is stored under a fresh number in a
 * locked map, and only that number is posted; the tray window then takes the entry back by its
 * number.
 */
#include "DelayedSystemMenu.h"

#include "ShellTray.h"

#include <libcommon/Mutex.h>

#include <shellhook/ShellHook.h>

#include <map>

namespace {

Mutex& Lock()
{
    static Mutex* mutex = new Mutex();
    return *mutex;
}

std::map<WPARAM, DelayedSystemMenu>& Pending()
{
    static std::map<WPARAM, DelayedSystemMenu>* pending = new std::map<WPARAM, DelayedSystemMenu>();
    return *pending;
}

WPARAM g_nextNumber = 1;

} // namespace

void PostDelayedSystemMenu(HWND window, int x, int y)
{
    HWND tray = ShellTrayWindow();
    if (!tray)
        return;
    WPARAM number;
    {
        MutexLock lock(Lock());
        number = g_nextNumber++;
        if (!g_nextNumber)
            g_nextNumber = 1; // 0 means "no window" to the tray window
        Pending()[number] = DelayedSystemMenu{window, x, y};
    }
    // If the post fails, no one will ever take the entry, so it is removed to keep the map from
    // growing.
    if (!PostMessageW(tray, GetUpdateMessage(), number, UPDATE_POPUPMENU)) {
        MutexLock lock(Lock());
        Pending().erase(number);
    }
}

bool TakeDelayedSystemMenu(WPARAM number, DelayedSystemMenu* menu)
{
    MutexLock lock(Lock());
    auto it = Pending().find(number);
    if (it == Pending().end())
        return false;
    *menu = it->second;
    Pending().erase(it);
    return true;
}
