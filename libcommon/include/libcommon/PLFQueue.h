#pragma once
// Queue of PLFQItems with any number of producers and one consumer. Producers append without a
// lock and never block one another; the consumer takes items under a mutex.
//
// References: Enqueue keeps the caller's reference as the queue's link to the item. Dequeue
// returns the item that is now the queue's dummy head: the queue still holds that link and drops
// it at the next Dequeue (or when the queue is destroyed). A consumer that uses the item after
// its next Dequeue holds a reference of its own (Thread::Post takes one before the append).

#include <libcommon/Mutex.h>
#include <libcommon/PLFQItem.h>

#include <atomic>
#include <windows.h>

class PLFQueue {
public:
    PLFQueue();
    // Releases the queue's links: the dummy head and any item still queued.
    virtual ~PLFQueue();
    PLFQueue(const PLFQueue&) = delete;
    PLFQueue& operator=(const PLFQueue&) = delete;

    // Any thread. The queue takes over one reference the caller holds.
    void Enqueue(PLFQItem* item);
    // The consumer thread only. The next item, or null when nothing is queued.
    PLFQItem* Dequeue();
    // Queued items; may be briefly off by one while a producer or the consumer is mid-way.
    LONG Count() const { return m_count; }

private:
    PLFQItem* m_head;               // dummy: its successor is the first queued item
    std::atomic<PLFQItem*> m_tail;  // the last item; producers exchange it
    volatile LONG m_count;
    Mutex m_consumer;
};
