#pragma once
// One plain window per monitor at the bottom of the z-order, in the background colour, so that the
// session's desktop outside the programs' windows is a known colour for the client.
//
// Made on the task thread by CreateBkgWindowTask (every PKT_BACKGROUND_COLOR recreates them, so a
// change of monitors is picked up then); the poll, the shell-hook handlers and ReportAllWindows
// leave them out. ReportAllWindows reads the table on the read thread, hence its mutex.

#include <libcommon/Task.h>

#include <vector>
#include <windows.h>

class BackgroundWindows {
public:
    // The table has 16 slots; monitors beyond the 16th get no background window.
    static constexpr size_t kMaxWindows = 16;

    static bool Contains(HWND window);
    static size_t Count();
    static std::vector<HWND> Snapshot();

    // Task thread: destroys every background window and empties the table.
    static void DestroyAll();
    // Task thread: one window per monitor, in the order the system enumerates the monitors.
    static void CreateAll();
};

// A new CreateBkgWindowTask (result 0): DestroyAll, then CreateAll in the current colour.
Task* NewCreateBkgWindowTask();
