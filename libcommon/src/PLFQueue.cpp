#include <libcommon/PLFQueue.h>

PLFQueue::PLFQueue() : m_head(new PLFQItem()), m_tail(nullptr), m_count(0)
{
    m_head->AddRef(); // the queue's link to its dummy
    m_tail.store(m_head, std::memory_order_relaxed);
}

PLFQueue::~PLFQueue()
{
    PLFQItem* item = m_head;
    while (item) {
        PLFQItem* next = item->m_next.load(std::memory_order_acquire);
        item->Release();
        item = next;
    }
}

void PLFQueue::Enqueue(PLFQItem* item)
{
    item->m_next.store(nullptr, std::memory_order_relaxed);
    // Claim the tail slot first, then link the previous tail to the item. Re-reading the tail and
    // retrying a compare-and-exchange on its next pointer would race with the consumer, which may
    // release that old tail as soon as it has a successor. Here the previous item cannot leave
    // the queue before this producer links it: the consumer only moves past an item that has a
    // successor.
    PLFQItem* previous = m_tail.exchange(item, std::memory_order_acq_rel);
    previous->m_next.store(item, std::memory_order_release);
    // Counted once, here: a second count in the poster would keep the count above zero for
    // ever and an idle thread would never wait.
    InterlockedIncrement(&m_count);
}

PLFQItem* PLFQueue::Dequeue()
{
    if (!m_head->m_next.load(std::memory_order_acquire))
        return nullptr;
    PLFQItem* old;
    PLFQItem* item;
    {
        MutexLock lock(m_consumer);
        old = m_head;
        item = old->m_next.load(std::memory_order_acquire);
        if (!item)
            return nullptr;
        m_head = item;
    }
    InterlockedDecrement(&m_count);
    old->Release(); // the queue's link to the previous dummy
    return item;
}
