#pragma once
// A named page-file mapping used as a ring of 128 fixed slots of 16384 bytes, shared by any number
// of writers (threads or processes) and one reader. Layout, in 32-bit little-endian words from
// the start of the mapping:
//
//   words 0 .. index-1      words before the counters (index 1: a transport server's client
//                           counter in word 0)
//   word index              slots in use (reserved by writers, not yet taken by the reader)
//   word index + 1          records ready (completely written, not yet taken)
//   word index + 2          read offset in words: 0, 4096, ... 127 * 4096
//   word index + 3          write offset in words
//   byte 4 * index + 16 + 4 * offset   the slot at that offset (a record starts at its first byte)
//
// The last word of every slot (bytes 16380..16383, which no record reaches) is its completion
// mark: 0 while the slot is free or being written, the record's size + 1 once it is complete.
// Records ready counts finished writes, but writers may finish out of their claim order; the mark
// keeps the reader from taking a slot whose writer is still copying. For the last slot of a block
// with one word before the counters the mark lies just past the 0x200010 bytes of the mapping, in
// the rest of its last page, which the view always covers.
//
// The counters are changed only by interlocked operations: the other side may be another process
// that maps the same block.

#include <libcommon/String.h>

#include <cstdint>
#include <windows.h>

class SharedMemory {
public:
    static constexpr uint32_t kSlotCount = 128;
    static constexpr uint32_t kSlotBytes = 16384;
    static constexpr uint32_t kSlotWords = kSlotBytes / 4;              // one offset step: 4096
    static constexpr uint32_t kOffsetLimit = kSlotCount * kSlotWords;  // offsets wrap here: 0x80000
    // With one word before the counters the last slot ends 4 bytes past the mapping, so a record
    // is 4 bytes shorter than a slot.
    static constexpr uint32_t kMaxRecord = kSlotBytes - 4;             // 16380
    static constexpr uint32_t kMappingBytes = 0x200010;

    SharedMemory();
    // Logs "SM destroy" and closes the block.
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the mapping (or opens the existing one of that name in the caller's session) and
    // maps it whole; the counters are words index .. index + 3. A new mapping has its counters
    // and the words before them zeroed, an existing one is used as found. False when the mapping
    // or its view cannot be made. A block already open is closed first.
    bool Open(const String& name, uint32_t index);
    // Unmaps the view and closes the mapping handle (the block lives on while others map it).
    void Close();
    bool IsOpen() const { return m_view != nullptr; }
    // The last Open made the mapping (nobody had it open before).
    bool Created() const { return m_created; }

    // Writes one record into the next free slot. 1 when written; 0 when the ring stayed full
    // longer than timeoutMs (a negative time-out, -1, waits for ever), and 0 at once for a record
    // over kMaxRecord bytes or a block that is not open.
    int Write(const void* record, uint32_t size, int32_t timeoutMs);

    // Reader side: there is exactly one reader per block.
    //
    // The record at the read offset when it is complete: its bytes inside the slot and its size.
    // Null when no record is ready, or when the record in the read slot is still being written
    // (a writer that claimed a later slot may finish first). The size is the one its writer gave;
    // a size word that another process left out of range reads as 0, so the caller drops it.
    const uint8_t* PeekRecord(uint32_t* size) const;
    // Frees the slot at the read offset and moves on to the next one.
    void Advance();
    // PeekRecord, copy (at most capacity bytes) and Advance: the size copied, or -1 when no
    // complete record is waiting.
    int Read(void* buffer, uint32_t capacity);

    // Shared words, read atomically (null/0 when not open).
    LONG SlotsInUse() const;
    LONG RecordsReady() const;
    uint32_t ReadOffset() const;
    uint32_t WriteOffset() const;
    uint32_t Index() const { return m_index; }
    // Word i of the block (i < index: the words before the counters); null when not open or out
    // of range.
    volatile LONG* Word(uint32_t i) const;

private:
    uint8_t* Slot(uint32_t offsetWords) const;
    volatile LONG* SlotMark(uint32_t offsetWords) const;

    bool m_created;
    HANDLE m_mapping;
    uint8_t* m_view;
    uint32_t m_index;
    volatile LONG* m_inUse;
    volatile LONG* m_ready;
    volatile LONG* m_readOffset;
    volatile LONG* m_writeOffset;
};
