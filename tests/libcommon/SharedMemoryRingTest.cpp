// The shared-memory ring against real named mappings: its layout as another process sees it, the
// full ring, wrap-around, the reader's distrust of what others wrote, and writers in several
// threads and in a second process.

#include <libcommon/SharedMemory.h>

#include "PeerProcess.h"
#include "SteadyClock.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string RecordText(int i)
{
    return "record-" + std::to_string(i);
}

// Writes a NUL-terminated text record.
int WriteText(SharedMemory& ring, const std::string& text, int32_t timeoutMs = -1)
{
    return ring.Write(text.c_str(), static_cast<uint32_t>(text.size() + 1), timeoutMs);
}

std::string ReadText(SharedMemory& ring)
{
    char buffer[SharedMemory::kSlotBytes];
    int size = ring.Read(buffer, sizeof buffer);
    if (size <= 0)
        return "<none>";
    return std::string(buffer, strnlen(buffer, static_cast<size_t>(size)));
}

// A second, independent view of a block: how another process sees its bytes.
class RawView {
public:
    explicit RawView(const std::string& name)
    {
        m_mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (m_mapping)
            m_view = static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    ~RawView()
    {
        if (m_view)
            UnmapViewOfFile(m_view);
        if (m_mapping)
            CloseHandle(m_mapping);
    }
    uint8_t* Bytes() const { return m_view; }
    volatile LONG* Word(size_t i) const { return reinterpret_cast<volatile LONG*>(m_view) + i; }
    // Slot n of a block with index words before the counters.
    uint8_t* Slot(uint32_t index, uint32_t n) const { return m_view + 4 * index + 16 + n * SharedMemory::kSlotBytes; }

private:
    HANDLE m_mapping = nullptr;
    uint8_t* m_view = nullptr;
};

TEST(SharedMemoryRing, NewBlockIsZeroedAndExistingBlockKeepsItsCounters)
{
    std::string name = UniqueName("Ring");
    SharedMemory first;
    ASSERT_TRUE(first.Open(name.c_str(), 1));
    EXPECT_TRUE(first.Created());
    EXPECT_EQ(first.SlotsInUse(), 0);
    EXPECT_EQ(first.RecordsReady(), 0);
    EXPECT_EQ(first.ReadOffset(), 0u);
    EXPECT_EQ(first.WriteOffset(), 0u);
    *first.Word(0) = 7; // the word before the counters survives a second opener too
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(WriteText(first, RecordText(i)), 1);

    SharedMemory second;
    ASSERT_TRUE(second.Open(name.c_str(), 1));
    EXPECT_FALSE(second.Created());
    EXPECT_EQ(second.SlotsInUse(), 3);
    EXPECT_EQ(second.RecordsReady(), 3);
    EXPECT_EQ(second.WriteOffset(), 3 * SharedMemory::kSlotWords);
    EXPECT_EQ(*second.Word(0), 7);
    EXPECT_EQ(ReadText(second), RecordText(0));
    EXPECT_EQ(first.RecordsReady(), 2);

    // The layout as a foreign process sees it: counters at words 1..4, slots from byte 20.
    RawView raw(name);
    ASSERT_NE(raw.Bytes(), nullptr);
    EXPECT_EQ(*raw.Word(1), 2);                          // slots in use
    EXPECT_EQ(*raw.Word(2), 2);                          // records ready
    EXPECT_EQ(*raw.Word(3), LONG(SharedMemory::kSlotWords)); // read offset
    EXPECT_EQ(*raw.Word(4), LONG(3 * SharedMemory::kSlotWords));
    EXPECT_STREQ(reinterpret_cast<const char*>(raw.Slot(1, 2)), RecordText(2).c_str());
}

TEST(SharedMemoryRing, IndexZeroPutsTheCountersFirst)
{
    std::string name = UniqueName("Ring");
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(name.c_str(), 0));
    EXPECT_EQ(ring.Word(4), nullptr); // no words before the counters: word 3 is the last
    ASSERT_EQ(WriteText(ring, "abc"), 1);
    RawView raw(name);
    EXPECT_EQ(*raw.Word(0), 1);
    EXPECT_EQ(*raw.Word(1), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw.Slot(0, 0)), "abc");
}

TEST(SharedMemoryRing, FullRingTimesOutAndAForeverWriterWaitsForTheReader)
{
    std::string name = UniqueName("Ring");
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(name.c_str(), 1));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(WriteText(ring, RecordText(i), 0), 1) << i;
    EXPECT_EQ(ring.SlotsInUse(), 128);

    const DWORD start = SteadyMs();
    EXPECT_EQ(WriteText(ring, "late", 100), 0);
    const DWORD elapsed = SteadyMs() - start;
    EXPECT_GE(elapsed, 100u);
    EXPECT_LT(elapsed, 1000u);
    EXPECT_EQ(ring.SlotsInUse(), 128); // the failed reservation was given back
    EXPECT_EQ(ring.RecordsReady(), 128);

    volatile LONG finished = 0;
    std::thread writer([&] {
        WriteText(ring, RecordText(128), -1);
        InterlockedExchange(&finished, 1);
    });
    Sleep(300); // a span in which the writer must go on waiting
    EXPECT_EQ(finished, 0) << "a writer of a full ring must wait";
    EXPECT_EQ(ReadText(ring), RecordText(0));
    EXPECT_TRUE(WaitUntil([&] { return finished != 0; }, 2000, 10));
    writer.join();

    // The 129th record went into slot 0 again: the offsets wrap at 0x80000 words.
    EXPECT_EQ(ring.WriteOffset(), SharedMemory::kSlotWords);
    RawView raw(name);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw.Slot(1, 0)), RecordText(128).c_str());
    for (int i = 1; i <= 128; ++i)
        ASSERT_EQ(ReadText(ring), RecordText(i)) << i;
    EXPECT_EQ(ring.ReadOffset(), SharedMemory::kSlotWords);
    EXPECT_EQ(ring.RecordsReady(), 0);
    EXPECT_EQ(ring.SlotsInUse(), 0);
    EXPECT_EQ(ReadText(ring), "<none>");
}

TEST(SharedMemoryRing, RecordSizeLimit)
{
    // Full-size records in every slot of a block with one word before the counters: the last
    // slot's record ends exactly at the end of the mapping.
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(UniqueName("Ring").c_str(), 1));
    std::vector<uint8_t> big(SharedMemory::kMaxRecord + 1);
    EXPECT_EQ(ring.Write(big.data(), SharedMemory::kMaxRecord + 1, 0), 0);
    EXPECT_EQ(ring.SlotsInUse(), 0);
    EXPECT_EQ(ring.WriteOffset(), 0u);

    for (uint32_t n = 0; n < SharedMemory::kSlotCount; ++n) {
        for (uint32_t i = 0; i < SharedMemory::kMaxRecord; ++i)
            big[i] = static_cast<uint8_t>(n * 31 + i);
        ASSERT_EQ(ring.Write(big.data(), SharedMemory::kMaxRecord, 0), 1) << n;
    }
    std::vector<uint8_t> back(SharedMemory::kSlotBytes);
    for (uint32_t n = 0; n < SharedMemory::kSlotCount; ++n) {
        ASSERT_EQ(ring.Read(back.data(), static_cast<uint32_t>(back.size())), int(SharedMemory::kMaxRecord)) << n;
        bool same = true;
        for (uint32_t i = 0; i < SharedMemory::kMaxRecord && same; ++i)
            same = back[i] == static_cast<uint8_t>(n * 31 + i);
        EXPECT_TRUE(same) << "slot " << n;
    }
    EXPECT_EQ(ring.RecordsReady(), 0);
}

TEST(SharedMemoryRing, ReaderDistrustsWhatOthersLeftInTheBlock)
{
    std::string name = UniqueName("Ring");
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(name.c_str(), 1));
    ASSERT_EQ(WriteText(ring, "first"), 1);
    ASSERT_EQ(WriteText(ring, "second"), 1);
    RawView raw(name);
    volatile LONG* mark0 = reinterpret_cast<volatile LONG*>(raw.Slot(1, 0) + SharedMemory::kMaxRecord);

    // Slot 0's writer has not finished although a later writer has: the reader waits for it.
    LONG saved = *mark0;
    *mark0 = 0;
    EXPECT_EQ(ring.RecordsReady(), 2);
    EXPECT_EQ(ring.PeekRecord(nullptr), nullptr);
    *mark0 = saved;
    EXPECT_EQ(ReadText(ring), "first");

    // A size word out of range reads as an empty record, never as a long one.
    *reinterpret_cast<volatile LONG*>(raw.Slot(1, 1) + SharedMemory::kMaxRecord) = 0x7FFFFFF0;
    uint32_t size = 12345;
    EXPECT_NE(ring.PeekRecord(&size), nullptr);
    EXPECT_EQ(size, 0u);
    ring.Advance();

    // An offset word out of range still addresses a slot of the ring.
    *raw.Word(4) = 0x7FFFFFFF;
    *raw.Word(3) = 0x7FFFFFFF;
    ASSERT_EQ(WriteText(ring, "third"), 1);
    EXPECT_EQ(ReadText(ring), "third");
}

TEST(SharedMemoryRing, WritersInSeveralThreadsEachRecordOnceAndInOrder)
{
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(UniqueName("Ring").c_str(), 0));
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 300;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&ring, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                uint32_t record[2] = {static_cast<uint32_t>(w), static_cast<uint32_t>(i)};
                ring.Write(record, sizeof record, 10000);
            }
        });
    }
    std::vector<int> next(kWriters, 0);
    int received = 0;
    DWORD deadline = GetTickCount() + 20000;
    while (received < kWriters * kPerWriter && GetTickCount() < deadline) {
        uint32_t record[2];
        if (ring.Read(record, sizeof record) != int(sizeof record)) {
            Sleep(1);
            continue;
        }
        ASSERT_LT(record[0], uint32_t(kWriters));
        ASSERT_EQ(int(record[1]), next[record[0]]) << "writer " << record[0];
        ++next[record[0]];
        ++received;
    }
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(received, kWriters * kPerWriter);
    EXPECT_EQ(ring.SlotsInUse(), 0);
}

TEST(SharedMemoryRing, TwoProcesses_SecondOpenerKeepsCountersAndWritesAcross)
{
    std::string name = UniqueName("Ring");
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(name.c_str(), 1));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(WriteText(ring, RecordText(i)), 1);

    // The peer opens the existing block, reports the ready count it found (its exit code) and
    // writes 300 more records; the ring holds 128, so it has to wait for this reader.
    PeerProcess peer;
    ASSERT_TRUE(peer.Start("ring " + name + " 300"));
    // Read only once the peer has written: it must find the three records still waiting.
    DWORD deadline = GetTickCount() + 30000;
    while (ring.RecordsReady() <= 3 && GetTickCount() < deadline)
        Sleep(5);
    int received = 0;
    while (received < 303 && GetTickCount() < deadline) {
        std::string text = ReadText(ring);
        if (text == "<none>") {
            Sleep(5);
            continue;
        }
        ASSERT_EQ(text, received < 3 ? RecordText(received) : "peer-" + std::to_string(received - 3));
        ++received;
    }
    EXPECT_EQ(received, 303);
    EXPECT_EQ(peer.Wait(10000), 3u) << "the peer must see the three records already written";
}

TEST(SharedMemoryRing, BlockGoesAwayWithItsLastOwner)
{
    std::string name = UniqueName("Ring");
    {
        SharedMemory ring;
        ASSERT_TRUE(ring.Open(name.c_str(), 1));
        ring.Close();
        EXPECT_FALSE(ring.IsOpen());
        EXPECT_EQ(WriteText(ring, "closed"), 0);
    }
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    SharedMemory again;
    ASSERT_TRUE(again.Open(name.c_str(), 1));
    EXPECT_TRUE(again.Created());
}

} // namespace
