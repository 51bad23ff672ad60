// The counters that tell when the plug-in has nothing left to show (local windows, mirrored tray
// icons, icons expected back after a taskbar restart) and the idle timer that then starts the
// shutdown sequence.
#pragma once

class TrackState {
public:
    static TrackState& Instance();

    // The local taskbar was restarted: the mirrored icons are expected to be added again.
    void MarkExpect();
};
