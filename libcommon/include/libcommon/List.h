#pragma once
// Circular doubly linked list through an embedded sentinel. No locking of its own.
//
// Iteration, in the order appended:
//     for (ListItem<T>* it = list.First(); it; it = list.Next(it)) { ... it->value }
// Take Next(it) before Remove(it). Remove only unlinks; neither Remove nor the destructor deletes
// nodes: the list's owner deletes them.

#include <cstdint>

template <class T> class List;

template <class T>
class ListItem {
public:
    ListItem() : value() {}
    explicit ListItem(const T& v) : value(v) {}
    virtual ~ListItem() {}
    ListItem(const ListItem&) = delete;
    ListItem& operator=(const ListItem&) = delete;

    T value;

private:
    friend class List<T>;
    ListItem* m_next = this;
    ListItem* m_prev = this;
};

template <class T>
class List {
public:
    using Item = ListItem<T>;

    List() {}
    virtual ~List() {}
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // A new node with the value at the tail.
    Item* Append(const T& value)
    {
        Item* item = new Item(value);
        item->m_prev = m_sentinel.m_prev;
        item->m_next = &m_sentinel;
        m_sentinel.m_prev->m_next = item;
        m_sentinel.m_prev = item;
        ++m_count;
        return item;
    }

    void Remove(Item* item)
    {
        if (!item || item == &m_sentinel || item->m_next == item)
            return; // the sentinel or a node that is not linked
        item->m_prev->m_next = item->m_next;
        item->m_next->m_prev = item->m_prev;
        item->m_next = item->m_prev = item;
        --m_count;
    }

    uint32_t Count() const { return m_count; }
    Item* First() const { return m_sentinel.m_next == &m_sentinel ? nullptr : m_sentinel.m_next; }
    Item* Next(const Item* item) const
    {
        return (!item || item->m_next == &m_sentinel) ? nullptr : item->m_next;
    }

private:
    mutable Item m_sentinel;
    uint32_t m_count = 0;
};
