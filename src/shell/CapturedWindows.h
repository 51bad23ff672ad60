#pragma once
// The windows announced to the client (PKT_WINDOW_NEW): the ones that get a button on the
// client's taskbar. Used by the tray window's handlers on the task thread and by ReportAllWindows
// on the channel's read thread, always under its mutex.

#include <libcommon/Mutex.h>

#include <vector>
#include <windows.h>

class CapturedWindows {
public:
    // One step under the mutex: looks the window up; found and remove: unlinks it; not found and
    // add: appends it. True when it was found.
    static bool FindAddRemove(HWND window, bool add, bool remove);
    static bool Contains(HWND window) { return FindAddRemove(window, false, false); }
    static size_t Count();
    // In list order.
    static std::vector<HWND> Snapshot();

    // For a caller that must test and add several windows as one step (ReportAllWindows). The
    // mutex is recursive for its owner, so the operations above may run while it is held.
    static Mutex& Lock();

    // Test seam.
    static void ResetForTests();
};
