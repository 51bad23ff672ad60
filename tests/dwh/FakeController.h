// Test stand-in for the plug-in's session window: the controller that VekDwh talks to through
// "VEKRDCDUMMYWINMSG". Its window lives on a thread of its own, answers the handshake and the
// pings as the plug-in does, and records every other message for the test to wait for.
#pragma once

#include <libcommon/DummyWindowProtocol.h>

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct ControllerMessage {
    uint16_t code;
    uint16_t id;
    LPARAM lParam;
    DWORD tick; // SteadyMs when it arrived
};

class FakeController {
public:
    // desktop: the desktop the controller's thread joins before it makes its window (null: the
    // process's own).
    explicit FakeController(const wchar_t* desktop = nullptr);
    ~FakeController();
    FakeController(const FakeController&) = delete;
    FakeController& operator=(const FakeController&) = delete;

    HWND Window() const { return m_window; }
    UINT Message() const { return m_message; }
    // The controller window's handle in decimal, as the plug-in puts it on VekDwh's command line.
    std::wstring HandleText() const;

    // The next ping takes this long to answer (the session window's thread is busy).
    void BlockNextPing(DWORD ms) { m_blockNextPingMs = ms; }
    // Pings answered after a block.
    unsigned BlockedPingCount() const { return m_blockedPings; }
    void SetPingAnswer(LRESULT answer) { m_pingAnswer = answer; }
    unsigned PingCount() const { return m_pings; }
    // Tick of the latest ping answer.
    DWORD LastPingTick() const { return m_lastPingTick; }

    // Waits for a recorded message with the code (and the id unless anyId) and takes it out.
    bool WaitFor(uint16_t code, uint16_t id, DWORD timeoutMs, ControllerMessage* out = nullptr, bool anyId = false);
    // Number of recorded messages with the code that nobody has taken yet.
    size_t Pending(uint16_t code);
    // Forgets every recorded message.
    void Clear();

    // Destroys the window (as a quitting client does) and ends the thread.
    void Destroy();
    // Tick at which the window was destroyed (0 while it exists).
    DWORD DestroyedTick() const { return m_destroyedTick; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run(const wchar_t* desktop);

    std::thread m_thread;
    HWND m_window = nullptr;
    UINT m_message = 0;
    std::atomic<LRESULT> m_pingAnswer{kPingAnswer};
    std::atomic<DWORD> m_blockNextPingMs{0};
    std::atomic<unsigned> m_pings{0};
    std::atomic<unsigned> m_blockedPings{0};
    std::atomic<DWORD> m_lastPingTick{0};
    std::atomic<DWORD> m_destroyedTick{0};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ControllerMessage> m_received;
    bool m_ready = false;
};
