/*
 * Runs the grace-time task as a repeated Run returning kRunAgain after a 1 ms sleep until it
 * decides. PendingDisconnect keeps the one pending task under its own mutex with a counted
 * reference, and DisconnectTask then closes the connection and sets gOkToQuit.
 */
#include "DisconnectTasks.h"

#include "ShellConnection.h"
#include "ShellState.h"

#include <libcommon/DebugLog.h>

LONG DoDisconnectTask::Run()
{
    if (m_cancel) {
        VEK_LOG("Cancel DoDisconnectTask\n");
        return kDone;
    }
    // The unsigned subtraction gives the elapsed time across a tick wrap: with start 0xFFFFFF00
    // and now 0x100, the elapsed time is 0x200, which is 512 ms.
    if (m_graceMs > GetTickCount() - m_startTick) {
        Sleep(1);
        return kRunAgain;
    }
    ShellState& shell = Shell();
    {
        MutexLock lock(shell.connectionLock);
        if (IsShellConnectionActive()) {
            VEK_LOG("DoDisconnectTask::gTimeToExit\n");
            gTimeToExit = 1;
            // Drops the slot's reference only if this task is still the pending one; a newer task
            // set meanwhile stays.
            shell.pendingDisconnect.Forget(this);
            return kDone;
        }
    }
    // Disconnected meanwhile: the session ends only once the client is back (or the task is
    // cancelled by its next packet).
    m_waitsForReconnection = true;
    Sleep(1);
    return kRunAgain;
}

PendingDisconnect::~PendingDisconnect()
{
    if (m_task)
        m_task->Release();
}

void PendingDisconnect::Set(DoDisconnectTask* task)
{
    // The new reference is taken first, and a replaced task is cancelled before its reference is
    // dropped, so it ends at its next Run.
    task->AddRef();
    MutexLock lock(m_lock);
    if (m_task) {
        m_task->Cancel();
        m_task->Release();
    }
    m_task = task;
}

bool PendingDisconnect::CancelPending()
{
    MutexLock lock(m_lock);
    if (!m_task)
        return false;
    m_task->Cancel();
    m_task->Release();
    m_task = nullptr;
    return true;
}

void PendingDisconnect::Forget(DoDisconnectTask* task)
{
    MutexLock lock(m_lock);
    if (m_task != task)
        return;
    m_task->Release();
    m_task = nullptr;
}

bool PendingDisconnect::HasPending()
{
    MutexLock lock(m_lock);
    return m_task != nullptr;
}

bool PendingDisconnect::PendingWaitsForReconnection()
{
    MutexLock lock(m_lock);
    return m_task && m_task->WaitsForReconnection();
}

LONG DisconnectTask::Run()
{
    if (ShellConnection()) {
        VEK_LOG("Disconnecting connection\n");
        // Outside the connection lock (ShellConnection.h).
        CloseShellConnection();
    }
    VEK_LOG("gOkToQuit\n");
    gOkToQuit = 1;
    return kDone;
}
