#include "TaskThreadSlot.h"

#include <libcommon/DebugLog.h>
#include <libcommon/Thread.h>

namespace {

// Ends the thread that runs it: the tasks queued after it are released without running.
class StopThreadTask : public Task {
public:
    LONG Run() override { return kStopThread; }
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace

class TaskThreadSlot::SlotThread : public Thread {
public:
    explicit SlotThread(TaskThreadSlot* slot) : m_slot(slot) {}

protected:
    // On the thread, once, before the Thread deletes itself.
    void OnStop() override { m_slot->Detach(this); }

private:
    TaskThreadSlot* const m_slot;
};

bool WaitAnsweringSentMessages(HANDLE handle, DWORD timeoutMs)
{
    // Messages sent before the wait began are answered first.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        const DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        // Delivers the sent messages only; PM_NOREMOVE leaves posted ones alone.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

TaskThreadSlot::TaskThreadSlot() : m_thread(nullptr), m_handle(nullptr), m_threadId(0), m_stopping(0)
{
    InitializeCriticalSection(&m_lock);
}

TaskThreadSlot::~TaskThreadSlot()
{
    if (m_handle)
        CloseHandle(m_handle);
    DeleteCriticalSection(&m_lock);
}

bool TaskThreadSlot::Start(DWORD idleWaitMs)
{
    CriticalSectionLock lock(m_lock);
    if (m_thread)
        return true;
    SlotThread* thread = new SlotThread(this);
    thread->SetIdleWait(idleWaitMs);
    if (m_handle) {
        // The previous thread of this slot ended on its own.
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
    m_thread = thread;
    InterlockedExchange(&m_stopping, 0);
    if (!thread->Start()) {
        m_thread = nullptr;
        thread->Stop(); // never started: disposes of it
        return false;
    }
    // The thread cannot end before this lock is released: its OnStop takes it.
    m_threadId = thread->ThreadId();
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, thread->Handle(), process, &m_handle, SYNCHRONIZE, FALSE, 0))
        m_handle = nullptr;
    return true;
}

bool TaskThreadSlot::Post(Task* task)
{
    CriticalSectionLock lock(m_lock);
    if (!m_thread) {
        task->AddRef();
        task->Release();
        return false;
    }
    m_thread->Post(task);
    return true;
}

bool TaskThreadSlot::HasThread()
{
    CriticalSectionLock lock(m_lock);
    return m_thread != nullptr;
}

bool TaskThreadSlot::IsCurrentThread()
{
    CriticalSectionLock lock(m_lock);
    return m_thread && m_threadId == GetCurrentThreadId();
}

void TaskThreadSlot::Detach(SlotThread* thread)
{
    CriticalSectionLock lock(m_lock);
    if (m_thread == thread)
        m_thread = nullptr;
}

bool TaskThreadSlot::Stop(DWORD timeoutMs)
{
    InterlockedExchange(&m_stopping, 1);
    HANDLE handle = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        if (m_thread && m_threadId == GetCurrentThreadId()) {
            // From one of its own tasks: alive for as long as that task runs. Its OnStop (which
            // takes this lock again, allowed on the owning thread) empties the slot.
            m_thread->Stop();
            if (m_handle) {
                CloseHandle(m_handle);
                m_handle = nullptr;
            }
            return true;
        }
        if (m_thread)
            m_thread->Post(new StopThreadTask());
        handle = m_handle;
        m_handle = nullptr;
    }
    if (!handle)
        return true;
    const bool ended = WaitAnsweringSentMessages(handle, timeoutMs);
    if (!ended)
        VEK_LOG("Task thread %lu did not end within %lu ms\n", static_cast<unsigned long>(m_threadId),
                static_cast<unsigned long>(timeoutMs));
    CloseHandle(handle);
    return ended;
}
