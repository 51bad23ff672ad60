#include <libcommon/SharedMemory.h>

#include <libcommon/DebugLog.h>

#include <cstring>

namespace {
constexpr DWORD kFullRingPollMs = 10;

// Another process may have left any value in an offset word: only its slot number is used, so a
// bad value can never address memory outside the ring.
uint32_t SlotNumber(uint32_t offsetWords)
{
    return (offsetWords / SharedMemory::kSlotWords) % SharedMemory::kSlotCount;
}

uint32_t NextOffset(uint32_t offsetWords)
{
    uint32_t next = offsetWords + SharedMemory::kSlotWords;
    return next >= SharedMemory::kOffsetLimit ? 0 : next;
}

LONG AtomicRead(volatile LONG* word)
{
    return InterlockedCompareExchange(word, 0, 0);
}
}

SharedMemory::SharedMemory()
    : m_created(false), m_mapping(nullptr), m_view(nullptr), m_index(0), m_inUse(nullptr),
      m_ready(nullptr), m_readOffset(nullptr), m_writeOffset(nullptr)
{
}

SharedMemory::~SharedMemory()
{
    VEK_LOG("SM destroy\n");
    Close();
}

bool SharedMemory::Open(const String& name, uint32_t index)
{
    Close();
    // Every slot must stay inside the view: the index only ever is 0 or 1.
    if (index > 1)
        return false;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingBytes,
                                        name.c_str());
    if (!mapping) {
        VEK_LOG("SM CreateFileMapping %s failed 0x%lx\n", name.c_str(), GetLastError());
        return false;
    }
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        VEK_LOG("SM MapViewOfFile %s failed 0x%lx\n", name.c_str(), GetLastError());
        CloseHandle(mapping);
        return false;
    }
    // The completion mark of the last slot lies just past the mapping's size, in the rest of its
    // last page; a view that does not reach it (an existing mapping of another size) is refused.
    MEMORY_BASIC_INFORMATION info{};
    size_t needed = 4 * index + 16 + static_cast<size_t>(kSlotCount) * kSlotBytes;
    if (!VirtualQuery(view, &info, sizeof(info)) || info.RegionSize < needed) {
        VEK_LOG("SM view of %s too small\n", name.c_str());
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
    }

    m_mapping = mapping;
    m_view = static_cast<uint8_t*>(view);
    m_index = index;
    m_created = created;
    volatile LONG* words = reinterpret_cast<volatile LONG*>(m_view);
    m_inUse = words + index;
    m_ready = words + index + 1;
    m_readOffset = words + index + 2;
    m_writeOffset = words + index + 3;
    if (created) {
        // A page-file mapping starts zero-filled; the creator still states the empty ring
        // explicitly, as the other side expects.
        for (uint32_t i = 0; i < index + 4; ++i)
            InterlockedExchange(words + i, 0);
    }
    return true;
}

void SharedMemory::Close()
{
    if (m_view)
        UnmapViewOfFile(m_view);
    if (m_mapping)
        CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping = nullptr;
    m_inUse = m_ready = m_readOffset = m_writeOffset = nullptr;
}

uint8_t* SharedMemory::Slot(uint32_t offsetWords) const
{
    return m_view + 4 * m_index + 16 + static_cast<size_t>(SlotNumber(offsetWords)) * kSlotBytes;
}

volatile LONG* SharedMemory::SlotMark(uint32_t offsetWords) const
{
    return reinterpret_cast<volatile LONG*>(Slot(offsetWords) + kMaxRecord);
}

int SharedMemory::Write(const void* record, uint32_t size, int32_t timeoutMs)
{
    if (!m_view)
        return 0;
    // A record must leave the slot's completion mark alone (and, in a server's block, stay
    // inside the mapping).
    if (size > kMaxRecord) {
        VEK_LOG("SM record of %u bytes refused (at most %u)\n", size, kMaxRecord);
        return 0;
    }

    // 1. Reserve a slot.
    LONG waited = 0;
    while (static_cast<ULONG>(InterlockedIncrement(m_inUse)) > kSlotCount) {
        InterlockedDecrement(m_inUse);
        Sleep(kFullRingPollMs);
        waited += kFullRingPollMs;
        if (timeoutMs >= 0 && waited > timeoutMs)
            return 0;
    }

    // 2. Claim the slot at the write offset; writers racing for it retry on the new offset.
    uint32_t offset;
    for (;;) {
        LONG seen = AtomicRead(m_writeOffset);
        offset = SlotNumber(static_cast<uint32_t>(seen)) * kSlotWords;
        if (InterlockedCompareExchange(m_writeOffset, static_cast<LONG>(NextOffset(offset)), seen) == seen)
            break;
    }

    // 3. Copy, then mark the slot complete before it counts as ready.
    volatile LONG* mark = SlotMark(offset);
    InterlockedExchange(mark, 0);
    if (size)
        memcpy(Slot(offset), record, size);
    InterlockedExchange(mark, static_cast<LONG>(size + 1));

    // 4. Publish.
    InterlockedIncrement(m_ready);
    return 1;
}

const uint8_t* SharedMemory::PeekRecord(uint32_t* size) const
{
    if (!m_view || AtomicRead(m_ready) <= 0)
        return nullptr;
    uint32_t offset = static_cast<uint32_t>(AtomicRead(m_readOffset));
    LONG mark = AtomicRead(SlotMark(offset));
    if (mark == 0)
        return nullptr; // its writer is still copying
    uint32_t recorded = static_cast<uint32_t>(mark) - 1;
    if (size)
        *size = recorded <= kMaxRecord ? recorded : 0;
    return Slot(offset);
}

void SharedMemory::Advance()
{
    if (!m_view)
        return;
    uint32_t offset = static_cast<uint32_t>(AtomicRead(m_readOffset));
    // The mark is cleared while the slot is still counted as in use, so no writer can have
    // reserved it yet.
    InterlockedExchange(SlotMark(offset), 0);
    InterlockedExchange(m_readOffset, static_cast<LONG>(NextOffset(SlotNumber(offset) * kSlotWords)));
    InterlockedDecrement(m_inUse);
    InterlockedDecrement(m_ready);
}

int SharedMemory::Read(void* buffer, uint32_t capacity)
{
    uint32_t size = 0;
    const uint8_t* record = PeekRecord(&size);
    if (!record)
        return -1;
    if (size > capacity)
        size = capacity;
    if (size)
        memcpy(buffer, record, size);
    Advance();
    return static_cast<int>(size);
}

LONG SharedMemory::SlotsInUse() const
{
    return m_view ? AtomicRead(m_inUse) : 0;
}

LONG SharedMemory::RecordsReady() const
{
    return m_view ? AtomicRead(m_ready) : 0;
}

uint32_t SharedMemory::ReadOffset() const
{
    return m_view ? static_cast<uint32_t>(AtomicRead(m_readOffset)) : 0;
}

uint32_t SharedMemory::WriteOffset() const
{
    return m_view ? static_cast<uint32_t>(AtomicRead(m_writeOffset)) : 0;
}

volatile LONG* SharedMemory::Word(uint32_t i) const
{
    if (!m_view || i >= m_index + 4)
        return nullptr;
    return reinterpret_cast<volatile LONG*>(m_view) + i;
}
