#pragma once
// Chained hash table with a fixed power-of-two bucket count (a mask, never a division, and never
// rehashed) and an insertion-order list through all entries.
//
// Keys provide `uint32_t Hash() const` and `bool Equals(const K&) const` (String, HWNDKEY,
// DWORDKEY). The table does not lock: callers that share it between threads hold a Mutex.
//
// Adding a key twice gives two entries; Find/Get/Set reach the earlier one first.
//
// Iteration, in insertion order:
//     for (HashItem<K, V>* it = table.First(); it; it = table.Next(it)) { ... it->key, it->value }
// To remove while iterating, take Next(it) before Remove(it). Remove only unlinks: deleting the
// entry (and whatever its value points to) is the caller's. The destructor deletes the entries
// still linked but never what pointer values point to.

#include <cstdint>
#include <windows.h>

class HWNDKEY {
public:
    HWNDKEY(HWND h = nullptr) : hwnd(h) {}
    virtual bool Equals(const HWNDKEY& other) const { return hwnd == other.hwnd; }
    // The low 32 bits of the handle (window handles are 32-bit values even in 64-bit processes).
    uint32_t Hash() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }
    HWND hwnd;
};

class DWORDKEY {
public:
    DWORDKEY(uint32_t v = 0) : value(v) {}
    virtual bool Equals(const DWORDKEY& other) const { return value == other.value; }
    uint32_t Hash() const { return value; }
    uint32_t value;
};

template <class K, class V> class Hash;

template <class K, class V>
class HashItem {
public:
    HashItem() : key(), value() {}
    HashItem(const K& k, const V& v) : key(k), value(v) {}
    virtual ~HashItem() {}
    HashItem(const HashItem&) = delete;
    HashItem& operator=(const HashItem&) = delete;

    K key;
    V value;

private:
    friend class Hash<K, V>;
    // A fresh item links to itself in both rings.
    HashItem* m_next = this;      // bucket ring
    HashItem* m_prev = this;
    HashItem* m_orderNext = this; // insertion-order list
    HashItem* m_orderPrev = this;
};

template <class K, class V>
class Hash {
public:
    using Item = HashItem<K, V>;

    // bucketCount must be a power of two; another count is rounded up to the next one.
    explicit Hash(uint32_t bucketCount)
    {
        uint32_t n = 1;
        while (n < bucketCount && n < 0x80000000u)
            n <<= 1;
        m_bucketCount = n;
        m_buckets = new Item*[n]();
    }

    virtual ~Hash()
    {
        for (uint32_t i = 0; i < m_bucketCount; ++i) {
            Item* sentinel = m_buckets[i];
            if (!sentinel)
                continue;
            Item* it = sentinel->m_next;
            while (it != sentinel) {
                Item* next = it->m_next;
                delete it;
                it = next;
            }
            delete sentinel;
        }
        delete[] m_buckets;
    }

    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    Item* Add(const K& key, const V& value)
    {
        Item* sentinel = BucketFor(key, true);
        Item* item = new Item(key, value);
        LinkBefore(item, sentinel);
        item->m_orderPrev = m_order.m_orderPrev;
        item->m_orderNext = &m_order;
        m_order.m_orderPrev->m_orderNext = item;
        m_order.m_orderPrev = item;
        ++m_count;
        return item;
    }

    Item* Find(const K& key) const
    {
        Item* sentinel = BucketFor(key, false);
        if (!sentinel)
            return nullptr;
        for (Item* it = sentinel->m_next; it != sentinel; it = it->m_next) {
            if (it->key.Equals(key))
                return it;
        }
        return nullptr;
    }

    // A copy of the value, or of the default-constructed value when the key is absent.
    V Get(const K& key) const
    {
        Item* it = Find(key);
        return it ? it->value : m_default;
    }

    void Set(const K& key, const V& value)
    {
        if (Item* it = Find(key))
            it->value = value;
        else
            Add(key, value);
    }

    void Remove(Item* item)
    {
        if (!item || item == &m_order || item->m_next == item)
            return; // a sentinel or an entry that is not linked
        item->m_prev->m_next = item->m_next;
        item->m_next->m_prev = item->m_prev;
        item->m_orderPrev->m_orderNext = item->m_orderNext;
        item->m_orderNext->m_orderPrev = item->m_orderPrev;
        item->m_next = item->m_prev = item;
        item->m_orderNext = item->m_orderPrev = item;
        --m_count;
    }

    uint32_t Count() const { return m_count; }
    uint32_t BucketCount() const { return m_bucketCount; }

    Item* First() const { return m_order.m_orderNext == &m_order ? nullptr : m_order.m_orderNext; }
    Item* Next(const Item* item) const
    {
        return (!item || item->m_orderNext == &m_order) ? nullptr : item->m_orderNext;
    }

private:
    static void LinkBefore(Item* item, Item* sentinel)
    {
        item->m_prev = sentinel->m_prev;
        item->m_next = sentinel;
        sentinel->m_prev->m_next = item;
        sentinel->m_prev = item;
    }

    Item* BucketFor(const K& key, bool create) const
    {
        Item*& slot = m_buckets[key.Hash() & (m_bucketCount - 1)];
        if (!slot && create)
            slot = new Item(); // the bucket keeps its sentinel until the table is destroyed
        return slot;
    }

    Item** m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
    uint32_t m_count = 0;
    V m_default{};
    mutable Item m_order; // heads the insertion-order list
};
