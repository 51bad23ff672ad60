#pragma once
// The geometry of every top-level window that matters, kept by the window poll on the task thread
// and sent to the client as a whole whenever anything in it changed. The client draws the remote
// desktop clipped to these rectangles.
//
// An entry is made by the first poll that sees its window (visible, or hidden but captured), sent
// with state 3 in that poll's batch, with state 1 in every later batch while the window is seen,
// once with state 2 by the first poll that no longer sees it, and removed at the end of that poll.
//
// Task thread only (the poll, the tray window's session notifications): no lock.

#include <libcommon/Hash.h>

#include <cstdint>
#include <windows.h>

class ClippedWindows {
public:
    struct WindowInf {
        HWND window = nullptr;
        int32_t left = 0, top = 0, right = 0, bottom = 0; // GetWindowRect, screen coordinates
        uint32_t processed = 0; // seen by the current poll
        uint32_t isNew = 0;     // made by the current poll
        uint32_t exStyle = 0;
        uint32_t iconic = 0;
        uint32_t visible = 0;
    };

    // Start of a poll: the change count becomes 0, every entry unseen and not new.
    static void BeginPoll();
    // Adds the window's entry or refreshes it; counts it as a change when it is new or differs.
    // style: the window's GWL_STYLE when the caller has just read it (a top-level window is
    // visible and iconic exactly by its WS_VISIBLE and WS_MINIMIZE bits).
    static void Update(HWND window);
    static void Update(HWND window, LONG style);
    // End of the enumeration: every entry the poll did not see counts as a change.
    static void CountUnprocessed();
    static uint32_t ChangeCount();

    // Removes the entries the poll did not see. A window that is really gone is reported to the
    // tray window (UPDATE_DESTROYED), so that its close follows this batch; one that only became
    // invisible leaves without a close report.
    static void RemoveUnprocessed();
    // Forgets every window, so that the next poll reports each one as new.
    static void RemoveAll();

    static uint32_t Count();
    // Test seam: the entry of a window (false when there is none).
    static bool Find(HWND window, WindowInf* info);

private:
    friend void SendWindowUpdates();
    static Hash<HWNDKEY, WindowInf>& Table();
};

// PKT_UPDATE_BEGIN, one PKT_WINDOW_CHANGED for every entry in insertion order (state 3 new, 1
// seen, 2 gone), PKT_UPDATE_END; nothing when the change count is 0.
void SendWindowUpdates();
