#pragma once
// The flag that says the protocol has started (the client's hello reply arrived and no session
// disconnection came since), with its own mutex and the id of the thread that holds it.
//
// Window-event handlers hold the gate while they decide and send, so that a session disconnect
// cannot close the gate between their test and their send:
//     ProtocolGateHold hold(Shell().gate);
//     if (Shell().gate.IsOpen()) SendWindowNew(...);

#include <libcommon/Mutex.h>

#include <atomic>
#include <windows.h>

class ProtocolGate {
public:
    ProtocolGate() = default;
    ProtocolGate(const ProtocolGate&) = delete;
    ProtocolGate& operator=(const ProtocolGate&) = delete;

    // Both take the mutex around the write or read unless the calling thread holds the gate.
    void Set(bool open);
    bool IsOpen();

    // Takes the mutex and records the calling thread as the holder.
    void Hold();
    // The holder lets go: clears the holder id and releases the mutex.
    void LetGo();

private:
    bool HeldByCaller() const { return m_holder.load() == GetCurrentThreadId(); }

    Mutex m_mutex;
    std::atomic<DWORD> m_holder{0};
    std::atomic<bool> m_open{false};
};

class ProtocolGateHold {
public:
    explicit ProtocolGateHold(ProtocolGate& gate) : m_gate(gate) { m_gate.Hold(); }
    ~ProtocolGateHold() { m_gate.LetGo(); }
    ProtocolGateHold(const ProtocolGateHold&) = delete;
    ProtocolGateHold& operator=(const ProtocolGateHold&) = delete;

private:
    ProtocolGate& m_gate;
};
