// The counters that tell when the plug-in has nothing left to show (local windows, mirrored tray
// icons, icons expected back after a taskbar restart) and the idle timer that then starts the
// shutdown sequence.
//
// Every member takes the track-state mutex itself; SetTimer/KillTimer are called with it held
// (they do not wait for the timer window's thread), nothing else is called under it.
#pragma once

#include "PluginValues.h"

#include <libcommon/Mutex.h>

#include <cstdint>
#include <windows.h>

class TrackState {
public:
    struct Counters {
        uint32_t windows;
        uint32_t icons;
        uint32_t expected;
    };

    // windows + 1 and any armed idle timer is killed.
    void AddWindow();
    // windows - 1 (never below 0).
    void RemoveWindow();
    // expected - 1 when above 0; icons + 1; any armed idle timer is killed.
    void AddIcon();
    // icons - 1 (never below 0).
    void RemoveIcon();
    // The local taskbar was restarted: the mirrored icons are expected to be added again.
    // expected += icons; icons = 0.
    void MarkExpect();
    // Gives up waiting for icons that did not come back after a taskbar restart (a remote program
    // that never re-adds its icon must not keep the session alive for ever): expected = 0.
    // Returns how many were still expected. The caller arms the idle check afterwards
    // (CheckTrackState) when it wants the session to end if idle now.
    uint32_t ExpireExpected();

    // When windows, icons and expected are all 0: ArmTimer(window), true; otherwise false.
    bool StartIdleTimerIfIdle(HWND window);
    bool IsIdle();
    // Nothing while shutting down; otherwise kills an armed timer, remembers the window and arms
    // timer kIdleTimerId for DisconnectTimeout ms.
    void ArmTimer(HWND window);
    // An armed timer is killed and cleared.
    void KillTimer();
    // WM_TIMER kIdleTimerId: kills the timer; when idle, shutting down = true and true.
    bool OnTimer();
    // The session stays (the quit question said so): timer killed, shutting down = false.
    void Reset();

    Counters Get();
    bool IsShuttingDown();
    bool IsTimerArmed();
    // Tests: all counters 0, no timer, not shutting down.
    void ResetForTest();

private:
    friend class PluginSession; // the one track state of the process
    // The idle timer's length is the settings' DisconnectTimeout.
    explicit TrackState(const PluginValues& values) : m_values(values) {}
    void KillTimerLocked();
    void LogLocked(const char* what);

    const PluginValues& m_values;
    Mutex m_mutex;
    uint32_t m_windows = 0;
    uint32_t m_icons = 0;
    uint32_t m_expected = 0;
    UINT_PTR m_idleTimer = 0;
    HWND m_timerWindow = nullptr;
    bool m_shuttingDown = false;
};

// TrackState::StartIdleTimerIfIdle (session window): after a local window was destroyed and after
// a tray icon of a non-system process was removed. Safe from any thread.
void CheckTrackState();
