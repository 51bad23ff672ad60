#pragma once
// The shell's process-wide state: one record that the start-up, the packet dispatcher, the tasks
// and the shell's window procedures share. Values that other threads read are atomic (each is
// written and read whole); the connection is guarded by the connection lock where a test and an
// action must stay together (ShellConnection.h).
//
// Threads: the main thread (start-up, then 500 ms sleeps and the shutdown); the task thread (every
// task and every shell window procedure); the channel's read thread (OnShellPacket, launches);
// the ExecuteParallel thread of the shell initialisation.

#include "DisconnectTasks.h"
#include "ProtocolGate.h"

#include <libcommon/Connection.h>
#include <libcommon/Mutex.h>
#include <libcommon/Thread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

// Set when the session is to end (PKT_DODISCONNECT, the end of a disconnect grace time, a peer of
// another packet version before the hello reply); polled by the main thread.
extern std::atomic<LONG> gTimeToExit;
// Set by DisconnectTask once the connection is closed; polled by the main thread.
extern std::atomic<LONG> gOkToQuit;

// The task thread, read by the channel's read thread while the main thread may clear it at the
// shutdown: one atomic pointer that reads like a plain one.
class TaskThreadPointer {
public:
    TaskThreadPointer& operator=(Thread* thread)
    {
        m_thread.store(thread);
        return *this;
    }
    Thread* load() const { return m_thread.load(); }
    operator Thread*() const { return m_thread.load(); }
    Thread* operator->() const { return m_thread.load(); }

private:
    std::atomic<Thread*> m_thread{nullptr};
};

// The registry settings (ShellConfig.h), with their built-in defaults.
struct ShellSettings {
    std::atomic<uint32_t> windowPollSleep{150};
    std::atomic<uint32_t> windowPollSleepMin{15};
    std::atomic<uint32_t> windowPollCpuSleep{5};
    std::atomic<uint32_t> optimiseUpdates{1};
    std::atomic<uint32_t> remoteAppGraceTime{20};
    std::atomic<uint32_t> autoStartOptions{0};
};

struct ShellState {
    // The server end of the channel, made by LoadShellConfig; null when it could not be made.
    // Made once and kept until the process ends (a reconnection re-initialises the same object).
    std::atomic<Connection*> connection{nullptr};
    // Keeps a test of the connection and the action that depends on it together
    // (ShellConnection.h). Closing is never done while holding it.
    Mutex connectionLock;
    ProtocolGate gate;

    // Cleared before the thread is stopped: a late packet handler then posts nothing.
    TaskThreadPointer taskThread;
    HINSTANCE instance = nullptr;

    std::atomic<bool> helloReceived{false};
    std::atomic<bool> pumpRunning{false};
    std::atomic<bool> reconnected{false};
    // Start options sent in PKT_HELLO: AutoStartOptions, replaced by every client hello reply.
    std::atomic<uint32_t> startOptions{0};
    std::atomic<uint32_t> notifyIconVersion{3};
    std::atomic<bool> clientIsWindows7{false};
    std::atomic<bool> taskbarAlive{true};
    // Left, top, right, bottom as last set from PKT_WORKAREA.
    std::atomic<int32_t> workArea[4] = {};
    std::atomic<DWORD> lastPollTick{0};
    std::atomic<DWORD> lastUpdateTick{0};
    std::atomic<bool> verboseUpdate{false};
    // Background windows and PKT_GETWORKAREA (red in the low byte).
    std::atomic<uint32_t> backgroundColor{0xff00ff};

    // Made once by ConnectTask, before the first PKT_HELLO; read-only afterwards.
    GUID sessionGuid = {};

    PendingDisconnect pendingDisconnect;

    // Written by the start-up before the task thread runs; read-only afterwards.
    std::vector<std::wstring> sysProcs;
    std::vector<std::wstring> killProcesses;

    ShellSettings settings;
};

ShellState& Shell();

// Test seam: the values a freshly started shell has (the connection pointer included; the
// caller owns whatever connection it had set). Only while no task thread runs.
void ResetShellStateForTests();
