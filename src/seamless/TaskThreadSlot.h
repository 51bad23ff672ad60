// The plug-in's hold on one of its task threads.
//
// A Thread deletes itself when its procedure ends, and task thread 1 may end on its own: its
// message pump returns "stop the thread" on WM_QUIT. A plain pointer kept by the plug-in would
// then dangle, and the Thread::Stop of a later VirtualChannelExit would use freed memory. The
// slot therefore never hands its Thread out: the thread clears the slot from its OnStop (run on
// the thread before it deletes itself), and every use of the pointer happens under the slot's
// lock, which OnStop also takes. A stop from another thread posts a task that ends the thread and
// waits on a handle the slot duplicated when it started the thread, so the wait needs nothing of
// the Thread object.
#pragma once

#include <libcommon/Task.h>

#include <windows.h>

class TaskThreadSlot {
public:
    TaskThreadSlot();
    // Process-wide objects outlive their threads; a thread still running here keeps running.
    ~TaskThreadSlot();
    TaskThreadSlot(const TaskThreadSlot&) = delete;
    TaskThreadSlot& operator=(const TaskThreadSlot&) = delete;

    // Makes and starts a thread when the slot is empty. False when it cannot be started; true
    // when a thread runs in the slot (also one started before).
    bool Start(DWORD idleWaitMs);
    // Posts to the thread; without one the task is dropped (a task nobody holds is deleted) and
    // the result is false.
    bool Post(Task* task);
    bool HasThread();
    bool IsCurrentThread();
    // Set from the start of a Stop until the next Start.
    bool IsStopping() const { return m_stopping != 0; }

    // Ends the thread. On the thread itself (from one of its tasks): the thread ends after the
    // current task; true. From another thread: the thread ends after the task it is running
    // (queued tasks still run first); waits at most timeoutMs, answering messages sent to the
    // calling thread meanwhile (the thread may be inside a SendMessageW to a window of the
    // caller); true when the thread has ended, also when there was none.
    bool Stop(DWORD timeoutMs);

private:
    class SlotThread;
    friend class SlotThread;
    void Detach(SlotThread* thread);

    CRITICAL_SECTION m_lock;
    SlotThread* m_thread; // under m_lock; cleared by the thread's OnStop
    HANDLE m_handle;      // the slot's duplicate of the thread handle, for Stop's wait
    DWORD m_threadId;
    volatile LONG m_stopping;
};

// Waits for the handle at most timeoutMs while dispatching the messages other threads send to the
// calling thread (posted messages stay queued). True when the handle was signalled.
bool WaitAnsweringSentMessages(HANDLE handle, DWORD timeoutMs);
