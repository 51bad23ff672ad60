#pragma once
// Threads that share work and stop together: a task with its group flag set is re-posted to the
// group, and a task result of 3 stops every thread of the group.

#include <libcommon/List.h>
#include <libcommon/Task.h>

#include <cstdint>
#include <windows.h>

class Thread;

class ThreadGroup {
public:
    ThreadGroup() : m_stop(0), m_nextThread(0) {}
    // Frees the group's bookkeeping only: the threads own themselves (see Thread.h).
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Before the thread is started; a thread belongs to one group at most.
    void Add(Thread* thread);
    uint32_t Count() const { return m_threads.Count(); }
    Thread* GetThread(uint32_t index) const;

    // Posts to the thread of that index; -1 (or an index out of range) takes the threads in turn.
    void Post(Task* task, int index = -1);

    // Changes the stop flag from 0 to 1; true only for the caller that changed it.
    bool RequestStop() { return InterlockedCompareExchange(&m_stop, 1, 0) == 0; }
    bool IsStopRequested() const { return m_stop != 0; }

    // Thread::Stop on every thread, in the order added; the threads are gone afterwards.
    void StopAll();

private:
    List<Thread*> m_threads;
    volatile LONG m_stop;
    volatile LONG m_nextThread;
};
