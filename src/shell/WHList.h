#pragma once
// The WH list: the windows whose geometry the poll has in its care (every window with a
// ClippedWindows entry, until it is reported destroyed or leaves the table). The tray window asks it whether a
// window the system reports destroyed is still the poll's to report: then the poll's own
// UPDATE_DESTROYED, after the window's last batch, ends it instead.
//
// Used on the task thread and read under its own mutex.

#include <windows.h>

class WHList {
public:
    static void Add(HWND window);
    static bool Exists(HWND window);
    static void Remove(HWND window);
    // Test seam: forgets every window.
    static void ResetForTests();
};
