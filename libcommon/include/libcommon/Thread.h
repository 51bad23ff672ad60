#pragma once
// Worker thread that runs posted tasks one after another, in the order they were posted.
//
// Lifetime: the object deletes itself when its thread procedure ends (after a task result of 2,
// a group stop, or Stop). Once Start or Stop has been called the owner never deletes it; after
// Stop returns, or once a task result of 2 may have ended the thread, the owner must not touch
// it again. A Thread that was never started is disposed of by Stop.
//
// Handles: the thread handle and the event belong to the object and are closed by its destructor
// on the thread itself. Stop from another thread waits on duplicates of its own, so neither the
// self-deletion nor the waiting caller closes a handle the other still uses.

#include <libcommon/PLFQueue.h>
#include <libcommon/Task.h>
#include <libcommon/TaskList.h>

#include <windows.h>

class ThreadGroup;

class Thread : public TaskList {
public:
    Thread();

    // SetEvent of the thread's event.
    void Wake() override;
    // Takes a reference; after a stop request the task is released again at once and never runs
    // (deleted when nobody else holds it). Otherwise the queue keeps a second reference for its
    // link and the thread is woken. Any thread may post.
    void Post(Task* task) override;

    // Starts the OS thread. False when it cannot be created (the object is then not started).
    bool Start();

    // On the thread itself (from a task): runs OnStop, releases the queued tasks without running
    // them and returns to the task; the thread ends after that task. True.
    // From another thread: requests the stop and waits for the thread to end, at most the stop
    // wait; true when it ended in time. On false the thread still ends, and deletes itself,
    // after its current task; it is not touched again either way.
    bool Stop();

    // Runs at most one task; true when that task's result asks this thread to stop.
    bool RunOne();

    // For a task that paces its thread (a message pump, a poll): waits on the calling thread at
    // most timeoutMs for a task posted to it, input for its windows (a message already waiting
    // counts) or, when alertable, an I/O completion. Re-posts of the thread's own tasks that run
    // again do not count, so a thread whose tasks all run again sleeps until something arrives.
    // On a thread that is not a Thread it waits for input only. Returns at once with timeout 0.
    static void WaitForPostOrInput(DWORD timeoutMs, bool alertable);

    DWORD ThreadId() const { return m_threadId; }
    // Valid while the thread runs; duplicate it to keep it longer.
    HANDLE Handle() const { return m_thread; }
    // Set once the thread procedure has started.
    bool IsRunning() const { return m_running != 0; }
    bool IsStopRequested() const { return m_stopRequested != 0; }
    ThreadGroup* Group() const { return m_group; }

    // Milliseconds an idle thread waits for a post before looking at its queue again (100).
    void SetIdleWait(DWORD ms) { m_idleWait = ms; }
    // Milliseconds Stop from another thread waits for the thread to end (30 s): a task that
    // never returns must not hang the caller's shutdown for ever.
    void SetStopWait(DWORD ms) { m_stopWait = ms; }

protected:
    // Deleted by its own thread procedure (or by Stop before Start) only.
    ~Thread() override;

    // Run on the thread when it starts and when it stops (once either way).
    virtual void OnStart() {}
    virtual void OnStop() {}

private:
    friend class ThreadGroup;

    static DWORD WINAPI Main(LPVOID param);
    // Releases the running reference of every queued task without running it; the queue drops
    // the link references itself.
    void Drain();
    // Post without the wake-up: a task of this thread that runs again.
    void Append(Task* task);

    PLFQueue m_queue;
    volatile LONG m_running;
    volatile LONG m_stopRequested;
    bool m_stoppedByStop; // Stop already did the stop work on the thread itself
    DWORD m_idleWait;
    DWORD m_stopWait;
    HANDLE m_event;       // auto-reset
    HANDLE m_thread;
    DWORD m_threadId;
    ThreadGroup* m_group;
};
