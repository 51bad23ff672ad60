#pragma once
// The end of a session as the client asks for it.
//
// PKT_DISCONNECT starts a DoDisconnectTask with the client's grace time: unless another packet
// arrives first (which cancels it), the shell ends once the grace time has passed and the
// connection is active. DisconnectTask closes the connection at the very end and lets the main
// thread go on to the log-off.

#include <libcommon/Mutex.h>
#include <libcommon/Task.h>

#include <atomic>
#include <windows.h>

class DoDisconnectTask : public Task {
public:
    DoDisconnectTask(DWORD startTick, DWORD graceMs) : m_startTick(startTick), m_graceMs(graceMs) {}

    LONG Run() override;
    void Cancel() { m_cancel = true; }
    bool IsCancelled() const { return m_cancel; }
    // The grace time has passed while the connection was not active: the task now waits for the
    // client to come back.
    bool WaitsForReconnection() const { return m_waitsForReconnection; }

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_waitsForReconnection{false};
    const DWORD m_startTick;
    const DWORD m_graceMs;
};

// The grace-time task PKT_DISCONNECT started, if any. It holds a reference of its own, so the
// pointer never outlives the task: the read thread cancels it while the task thread may be
// ending it, and a bare pointer would then be written after the task was freed.
class PendingDisconnect {
public:
    PendingDisconnect() = default;
    ~PendingDisconnect();
    PendingDisconnect(const PendingDisconnect&) = delete;
    PendingDisconnect& operator=(const PendingDisconnect&) = delete;

    // Remembers the task (taking a reference); an older pending task is cancelled first.
    void Set(DoDisconnectTask* task);
    // Sets the pending task's cancel flag and forgets it. True when there was one.
    bool CancelPending();
    // Called by the task when it ends: forgets it if it is still the pending one.
    void Forget(DoDisconnectTask* task);
    bool HasPending();
    // The pending task's WaitsForReconnection (false without one).
    bool PendingWaitsForReconnection();

private:
    Mutex m_lock;
    DoDisconnectTask* m_task = nullptr;
};

class DisconnectTask : public Task {
public:
    LONG Run() override;
};
