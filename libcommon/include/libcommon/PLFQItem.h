#pragma once
// Reference-counted item that can sit in a PLFQueue. Tasks and packets derive from it, so either
// can be queued to a thread and released on a thread other than the one that made it.

#include <atomic>
#include <windows.h>

class PLFQueue;

class PLFQItem {
public:
    // A new item holds no reference: whoever keeps it takes one with AddRef.
    PLFQItem() : m_refCount(0), m_next(nullptr) {}
    PLFQItem(const PLFQItem&) = delete;
    PLFQItem& operator=(const PLFQItem&) = delete;

    // Interlocked, so the last release may happen on any thread.
    virtual LONG AddRef() { return InterlockedIncrement(&m_refCount); }
    // Deletes the item when the count drops from 1 to 0.
    virtual LONG Release()
    {
        LONG count = InterlockedDecrement(&m_refCount);
        if (count == 0)
            delete this;
        return count;
    }

protected:
    // Items are deleted by their last Release only.
    virtual ~PLFQItem() {}

    volatile LONG m_refCount;

private:
    friend class PLFQueue;
    // The following item of the queue this item is in; null at the tail. An item is in at most
    // one queue at a time (a task that runs again is re-posted inside a new ContainerTask).
    std::atomic<PLFQItem*> m_next;
};
