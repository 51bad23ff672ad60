#pragma once
// The icon commands' wait for the client's answers. The tray window (task thread) registers a wait
// before it sends a command, the read thread stores the client's answer (PKT_TRAY_RESULT,
// PKT_TRAY_GETRECT) in it, and the tray window takes it. One list for results, one for icon
// rectangles, each under its own mutex.
//
// An answer is stored only in a wait that is still open for it. One that arrives after its
// command timed out, or that nobody asked for, is dropped: stored, it would be taken as the answer
// to the next command for the same icon, and every later answer would be off by one.

#include <libcommon/Mutex.h>
#include <libcommon/WireGuid.h>

#include <cstdint>
#include <list>
#include <windows.h>

// One pending answer.
struct NIWAITINFO {
    HWND window = nullptr; // the key: window, uID and GUID
    uint32_t id = 0;
    WireGuid guid;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t count = 0; // answers not yet taken
    uint32_t result = 0;
    uint32_t errorCode = 0;
    bool open = false; // a command waits for an answer
};

class TrayWaitList {
public:
    TrayWaitList() = default;
    TrayWaitList(const TrayWaitList&) = delete;
    TrayWaitList& operator=(const TrayWaitList&) = delete;

    Mutex& Lock() { return m_lock; }
    // Under Lock(). The entry of the key, or null.
    NIWAITINFO* Find(HWND window, uint32_t id, const WireGuid& guid);
    // Under Lock(). The entry of the key, appended (zeroed) when there is none.
    NIWAITINFO* FindWaitInfo(HWND window, uint32_t id, const WireGuid& guid);
    // Under Lock(). Removes and frees the entry.
    void Release(NIWAITINFO* entry);
    size_t Size();

    // Test seam.
    void Clear();

private:
    Mutex m_lock;
    // A list: entries keep their address while the task thread waits on them.
    std::list<NIWAITINFO> m_entries;
};

TrayWaitList& TrayResultWaits();
TrayWaitList& TrayRectWaits();

// "NIWAITINFO --- 0x%lx %x %x-%x-%x-....\n"
void LogWaitKey(HWND window, uint32_t id, const WireGuid& guid);
