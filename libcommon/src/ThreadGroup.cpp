#include <libcommon/ThreadGroup.h>

#include <libcommon/Thread.h>

ThreadGroup::~ThreadGroup()
{
    ListItem<Thread*>* it = m_threads.First();
    while (it) {
        ListItem<Thread*>* next = m_threads.Next(it);
        m_threads.Remove(it);
        delete it;
        it = next;
    }
}

void ThreadGroup::Add(Thread* thread)
{
    thread->m_group = this;
    m_threads.Append(thread);
}

Thread* ThreadGroup::GetThread(uint32_t index) const
{
    uint32_t i = 0;
    for (ListItem<Thread*>* it = m_threads.First(); it; it = m_threads.Next(it), ++i) {
        if (i == index)
            return it->value;
    }
    return nullptr;
}

void ThreadGroup::Post(Task* task, int index)
{
    uint32_t count = m_threads.Count();
    if (count == 0) {
        // Nobody can run it: take and drop a reference so an unowned task is deleted, as a post
        // to a stopped thread would do.
        task->AddRef();
        task->Release();
        return;
    }
    if (index < 0 || static_cast<uint32_t>(index) >= count)
        index = static_cast<int>(static_cast<uint32_t>(InterlockedIncrement(&m_nextThread) - 1) % count);
    GetThread(static_cast<uint32_t>(index))->Post(task);
}

void ThreadGroup::StopAll()
{
    // The calling thread (when it belongs to the group) only does its stop work here and ends
    // after its task; every other thread is waited for and has deleted itself afterwards.
    for (ListItem<Thread*>* it = m_threads.First(); it; it = m_threads.Next(it))
        it->value->Stop();
}
