// What the mirrored notification-area icons and the taskbar-alive probe share: the table of
// mirrored icons, the probe's flags and the wait for icons after a taskbar restart.
//
// The table is used by task thread 1 (the packet handlers) and by the session window's thread
// (the callbacks, the probe, "TaskbarCreated", the exit). It is guarded by the tray mutex, which
// is never held across a call into the shell (Shell_NotifyIconW sends to the taskbar and waits)
// nor across a send to a window; the track-state mutex may be taken under it, never the reverse.
#pragma once

#include "SystrayIcon.h"

#include <libcommon/Hash.h>
#include <libcommon/Mutex.h>

#include <atomic>
#include <cstdint>
#include <windows.h>

// How long after "TaskbarCreated" the icons of the session are waited for; an icon whose program
// does not add it again stops keeping the session alive after that.
constexpr DWORD kTrayReAddWaitMs = 30000;

struct TrayState {
    static constexpr uint32_t kBuckets = 64;

    TrayState() : table(kBuckets) {}
    TrayState(const TrayState&) = delete;
    TrayState& operator=(const TrayState&) = delete;

    Mutex mutex; // the table and the probe flag
    Hash<DWORDKEY, SystrayIcon*> table;
    // The hidden probe icon is in the local notification area (under the mutex).
    bool probeAdded = false;
    std::atomic<bool> taskbarAlive{true};
    // The next local key: from 1, never reused.
    std::atomic<int32_t> nextKey{1};
    std::atomic<UINT> systrayMessage{0};
    // The session window last found, for the time it cannot be found (hidden, being destroyed).
    std::atomic<HWND> sessionWindow{nullptr};
    // Tick count by which the icons expected back after "TaskbarCreated" must be there.
    std::atomic<DWORD> reAddDeadline{0};
    std::atomic<bool> reAddPending{false};
    std::atomic<DWORD> reAddWaitMs{kTrayReAddWaitMs};
};
