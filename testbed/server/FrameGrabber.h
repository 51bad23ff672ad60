#pragma once
// Captures the session's display (the whole virtual screen, GetDC(NULL) + BitBlt) a few times a
// second and sends it to the attached client as kFrame, so that the client's session window shows
// what a user of the session would see. A frame equal to the last one sent is skipped, except the
// first one after a client attached.
#include "ClientLink.h"
#include "Win32Handle.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace testbed {

class FrameGrabber {
public:
    // Frames go on the client's frame link, or on its main link while it has none (a client that
    // never opens one still gets them).
    FrameGrabber(const ClientLink& link, const ClientLink& fallback) : m_link(link), m_fallback(fallback) {}
    ~FrameGrabber() { Stop(); }
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    void Start(uint32_t intervalMs);
    void Stop();
    // The next capture is sent even when the screen did not change (a client attached).
    void SendNextFrame() { m_force = true; }

    // One capture: width, height, then width * height BGRX pixels, rows top to bottom (the
    // kFrame payload). Empty when the screen cannot be read.
    static std::vector<uint8_t> Capture();

private:
    void Run(uint32_t intervalMs);

    // What the grabber is doing, for the log when it is slow to stop.
    enum Phase { kWaiting, kCapturing, kSending };

    const ClientLink& m_link;
    const ClientLink& m_fallback;
    Win32Handle m_stopEvent;
    Win32Handle m_doneEvent;
    std::atomic<int> m_phase{kWaiting};
    std::atomic<bool> m_force{true};
    std::thread m_thread;
};

} // namespace testbed
