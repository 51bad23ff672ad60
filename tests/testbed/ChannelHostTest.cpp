// The testbed's channel host seen from a plug-in: a plug-in made of functions in this program gets
// the entry points, its events and data, and the host's chunks go to a sink the test controls.

#include "ChannelHost.h"

#include <WaitUntil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testbed;

// One callback the plug-in received, copied so the test thread can inspect it after the callback
// returns; InitEvent fills kInit records with handle 0, no data and zero total and flags.
struct Record {
    enum Kind { kInit, kOpen } kind;
    UINT event;
    DWORD handle;
    std::vector<uint8_t> data;
    UINT32 total, flags;
    // Only open events other than DATA_RECEIVED carry this; ExpectCompletions matches write
    // completions to their writes by it.
    void* userData;
    // The thread that ran the callback; the data test requires one thread for all of them, and not
    // the test's own thread.
    DWORD thread;
};

// One call of the host's chunk sink, kept in the order the writer made the calls.
struct SentChunk {
    std::string channel;
    std::vector<uint8_t> data;
    uint32_t flags, total;
};

// The test plug-in: what it was given and what reached it.
struct Plugin {
    // Guards records; changed is notified after each push so WaitRecords wakes and recounts.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Record> records;
    // A copy kept after Entry returns, so tests can call Open, Write and Close through it later.
    CHANNEL_ENTRY_POINTS points = {};
    DWORD entrySize = 0, entryProtocol = 0;
    LPVOID initHandle = nullptr;
    // SetUp names both; defCount decides whether Entry registers only the first or both.
    CHANNEL_DEF defs[2] = {};
    int defCount = 1;
    // Overwritten by the init call in Entry; tests compare it against the code they expect.
    UINT initResult = 0xFFFF;
    UINT secondInitResult = 0xFFFF;
    // Makes Entry call init a second time with a fresh handle; that result goes to
    // secondInitResult.
    bool initTwice = false;
    // When set, InitEvent opens defs[0] on CONNECTED; a test clears it to open the channel by
    // hand.
    bool openOnConnect = true;
    UINT openResult = 0xFFFF;
    // The last handle a successful open gave; a failed open leaves the previous one here.
    DWORD openHandle = 0;
    std::vector<DWORD> openHandles;
    // Atomic because Entry sets it on the calling thread while InitEvent reads it on the delivery
    // thread.
    std::atomic<bool> entryReturned{false};
    bool eventDuringEntry = false;
    ChannelHost* host = nullptr; // the host whose entry is running
    bool drainedInEntry = false;
    // Hooks run inside the event procedures (on the delivery thread).
    std::function<void(UINT event)> onInit;
    std::function<void(const Record&)> onOpenEvent;
};

// The callbacks get no context pointer of the test's, so they reach the plug-in's state through
// this; set in SetUp and cleared in TearDown only after the host is gone.
Plugin* g_plugin = nullptr;

// Open-event procedure: records every event on the channel and runs the test's hook first.
VOID VCAPITYPE OpenEvent(DWORD handle, UINT event, LPVOID data, UINT32 length, UINT32 total, UINT32 flags)
{
    Record record{Record::kOpen, event, handle, {}, total, flags, nullptr, GetCurrentThreadId()};
    // The received bytes are copied into the record so later checks do not depend on the host's
    // buffer.
    if (event == CHANNEL_EVENT_DATA_RECEIVED)
        record.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
    else
        record.userData = data;
    // The hook runs before plugin->lock is taken, so a hook that blocks (the close test waits on
    // another mutex here) does not stop WaitRecords from counting.
    if (g_plugin->onOpenEvent)
        g_plugin->onOpenEvent(record);
    std::lock_guard<std::mutex> guard(g_plugin->lock);
    g_plugin->records.push_back(record);
    g_plugin->changed.notify_all();
}

// Init-event procedure: notes an event that arrives before Entry returned, opens the channel on
// CONNECTED when asked, runs the hook and records the event.
VOID VCAPITYPE InitEvent(LPVOID initHandle, UINT event, LPVOID, UINT)
{
    // The host is expected to deliver INITIALIZED only after VirtualChannelEntry; the first test
    // checks this flag stays false.
    if (!g_plugin->entryReturned)
        g_plugin->eventDuringEntry = true;
    // Opens by the name of the first definition, so with defCount 2 only "VEKWIN" is opened and
    // "OTHER" stays closed.
    if (event == CHANNEL_EVENT_CONNECTED && g_plugin->openOnConnect) {
        DWORD handle = 0;
        g_plugin->openResult =
            g_plugin->points.pVirtualChannelOpen(initHandle, &handle, g_plugin->defs[0].name, &OpenEvent);
        // Only success updates the handles; a failed open keeps the old handle, which the error
        // test replaces by opening again by hand.
        if (g_plugin->openResult == CHANNEL_RC_OK) {
            g_plugin->openHandle = handle;
            g_plugin->openHandles.push_back(handle);
        }
    }
    // The hook runs after the open, so a hook that writes on CONNECTED already has openHandle.
    if (g_plugin->onInit)
        g_plugin->onInit(event);
    std::lock_guard<std::mutex> guard(g_plugin->lock);
    g_plugin->records.push_back(Record{Record::kInit, event, 0, {}, 0, 0, nullptr, GetCurrentThreadId()});
    g_plugin->changed.notify_all();
}

// Entry point handed to the host: stores what it was given, registers defCount definitions and
// optionally a second init, then drains the host before returning.
BOOL VCAPITYPE Entry(PCHANNEL_ENTRY_POINTS points)
{
    g_plugin->entrySize = points->cbSize;
    g_plugin->entryProtocol = points->protocolVersion;
    g_plugin->points = *points;
    g_plugin->initResult =
        points->pVirtualChannelInit(&g_plugin->initHandle, g_plugin->defs, g_plugin->defCount,
                                    VIRTUAL_CHANNEL_VERSION_WIN2000, &InitEvent);
    if (g_plugin->initTwice) {
        LPVOID second = nullptr;
        g_plugin->secondInitResult =
            points->pVirtualChannelInit(&second, g_plugin->defs, 1, VIRTUAL_CHANNEL_VERSION_WIN2000, &InitEvent);
    }
    // Whatever the host queued during the entry is delivered before the entry returns: an
    // INITIALIZED sent too early arrives here.
    g_plugin->drainedInEntry = g_plugin->host && g_plugin->host->Drain(5000);
    // Set only after the drain, so any event the drain delivers counts as arriving during the
    // entry.
    g_plugin->entryReturned = true;
    return TRUE;
}

class ChannelHostTest : public ::testing::Test {
protected:
    // Each test starts with a fresh plug-in and host; g_plugin must point at the new plug-in
    // before the host can call back.
    void SetUp() override
    {
        plugin.reset(new Plugin());
        // "VEKWIN" and "OTHER" both fit the definition's name field with their terminator.
        strcpy(plugin->defs[0].name, "VEKWIN");
        plugin->defs[0].options = CHANNEL_OPTION_PRI_MED;
        strcpy(plugin->defs[1].name, "OTHER");
        g_plugin = plugin.get();
        host.reset(new ChannelHost());
        plugin->host = host.get();
        // The sink runs on the host's writer: it counts each chunk it is handed, waits while the
        // test holds it blocked, then refuses the chunk when sinkFails is set or keeps a copy.
        host->SetChunkSink([this](const std::string& channel, const uint8_t* data, uint32_t length, uint32_t flags,
                                  uint32_t total) {
            std::unique_lock<std::mutex> lock(sinkLock);
            // Counted before the wait, so WaitSinkEntered sees a chunk that is still held in the
            // sink.
            ++sinkEntered;
            sinkChanged.notify_all();
            // The wait releases sinkLock, so BlockSink, ReleaseSink and the test's reads of sent
            // stay possible while the writer waits.
            sinkChanged.wait(lock, [&] { return !sinkBlocked; });
            // A refused chunk makes the host cancel the write, as the disconnection test checks
            // with buffers[3].
            if (sinkFails)
                return false;
            sent.push_back(SentChunk{channel, std::vector<uint8_t>(data, data + length), flags, total});
            return true;
        });
    }
    // The sink is released before the host goes so no writer stays waiting in it; g_plugin is
    // cleared only afterwards because the callbacks dereference it unchecked.
    void TearDown() override
    {
        ReleaseSink();
        host.reset();
        g_plugin = nullptr;
    }

    // Resets sinkEntered so WaitSinkEntered waits for a chunk handed over after this call.
    void BlockSink()
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        sinkBlocked = true;
        sinkEntered = 0;
    }
    // Waits until the writer has handed a chunk to the (blocked) sink.
    bool WaitSinkEntered(int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(sinkLock);
        return sinkChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sinkEntered > 0; });
    }
    void ReleaseSink()
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        sinkBlocked = false;
        sinkChanged.notify_all();
    }

    // Waits until the plug-in has count records matching the test.
    template <class Test>
    bool WaitRecords(size_t count, Test test, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(plugin->lock);
        return plugin->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            size_t n = 0;
            for (const Record& r : plugin->records)
                n += test(r) ? 1 : 0;
            return n >= count;
        });
    }
    bool WaitInit(UINT event, size_t count = 1)
    {
        return WaitRecords(count, [&](const Record& r) { return r.kind == Record::kInit && r.event == event; });
    }
    // INITIALIZED, CONNECTED and the other init events in the order the plug-in got them.
    std::vector<UINT> InitEvents()
    {
        std::lock_guard<std::mutex> guard(plugin->lock);
        std::vector<UINT> events;
        for (const Record& r : plugin->records)
            if (r.kind == Record::kInit)
                events.push_back(r.event);
        return events;
    }
    std::vector<Record> OpenRecords(UINT event)
    {
        std::lock_guard<std::mutex> guard(plugin->lock);
        std::vector<Record> out;
        for (const Record& r : plugin->records)
            if (r.kind == Record::kOpen && r.event == event)
                out.push_back(r);
        return out;
    }
    // Entry, INITIALIZED, CONNECTED and the channel open.
    void Connect()
    {
        ASSERT_TRUE(host->CallEntry(&Entry));
        ASSERT_EQ(plugin->initResult, static_cast<UINT>(CHANNEL_RC_OK));
        host->Connected();
        ASSERT_TRUE(WaitInit(CHANNEL_EVENT_CONNECTED));
        ASSERT_EQ(plugin->openResult, static_cast<UINT>(CHANNEL_RC_OK));
    }
    // Writes on the handle the plug-in last opened; the const_cast is needed because the write
    // entry point takes a non-const buffer.
    UINT Write(const void* data, ULONG length, void* userData)
    {
        return plugin->points.pVirtualChannelWrite(plugin->openHandle, const_cast<void*>(data), length, userData);
    }
    // Every user data got exactly one completion of the expected kind.
    void ExpectCompletions(const std::map<void*, UINT>& expected)
    {
        std::map<void*, std::vector<UINT>> seen;
        for (UINT event : {CHANNEL_EVENT_WRITE_COMPLETE, CHANNEL_EVENT_WRITE_CANCELLED})
            for (const Record& r : OpenRecords(event))
                seen[r.userData].push_back(event);
        for (const auto& e : expected) {
            // ASSERT stops at the first write that got no completion or two, before its kind is
            // read.
            ASSERT_EQ(seen[e.first].size(), 1u) << "write " << e.first;
            EXPECT_EQ(seen[e.first][0], e.second) << "write " << e.first;
        }
        // Catches completions for user data the test never expected.
        EXPECT_EQ(seen.size(), expected.size());
    }

    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<ChannelHost> host;
    // Guards sinkBlocked, sinkEntered and sent, which the sink's thread and the test thread share.
    std::mutex sinkLock;
    std::condition_variable sinkChanged;
    bool sinkBlocked = false;
    int sinkEntered = 0; // chunks the writer has handed to the sink
    bool sinkFails = false;
    std::vector<SentChunk> sent;
};

// Checks what Entry receives, that init marks each definition, refuses a second init and any init
// after the entry, and that INITIALIZED comes only after the entry.
TEST_F(ChannelHostTest, EntryGetsVersionOnePointsAndInitMarksEveryDefinition)
{
    // Both definitions registered, so ChannelNames must list both in definition order.
    plugin->defCount = 2;
    plugin->initTwice = true;
    ASSERT_TRUE(host->CallEntry(&Entry));
    EXPECT_EQ(plugin->entrySize, sizeof(CHANNEL_ENTRY_POINTS));
    EXPECT_EQ(plugin->entryProtocol, static_cast<DWORD>(VIRTUAL_CHANNEL_VERSION_WIN2000));
    EXPECT_EQ(plugin->initResult, static_cast<UINT>(CHANNEL_RC_OK));
    // The second init inside the same entry fails even with a fresh handle variable.
    EXPECT_EQ(plugin->secondInitResult, static_cast<UINT>(CHANNEL_RC_ALREADY_INITIALIZED));
    for (const CHANNEL_DEF& def : plugin->defs)
        EXPECT_TRUE(def.options & CHANNEL_OPTION_INITIALIZED) << def.name;
    EXPECT_EQ(host->ChannelNames(), (std::vector<std::string>{"VEKWIN", "OTHER"}));
    ASSERT_TRUE(WaitInit(CHANNEL_EVENT_INITIALIZED));
    EXPECT_TRUE(plugin->drainedInEntry) << "an event queued during VirtualChannelEntry was never delivered";
    EXPECT_FALSE(plugin->eventDuringEntry) << "INITIALIZED must follow VirtualChannelEntry";

    // Outside VirtualChannelEntry the channel interface refuses to initialise.
    CHANNEL_DEF late = {};
    strcpy(late.name, "LATE");
    LPVOID handle = nullptr;
    // Called after CallEntry returned, so the host must refuse it and leave the definition
    // unmarked.
    EXPECT_EQ(plugin->points.pVirtualChannelInit(&handle, &late, 1, 1, &InitEvent),
              static_cast<UINT>(CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY));
    EXPECT_FALSE(late.options & CHANNEL_OPTION_INITIALIZED);
}

struct BadInitCase {
    const char* what;
    bool nullHandle, nullProc;
    int count;
    const char* name;
    UINT expected;
};
// BadInitEntry receives only the entry points, so the case and its result travel through these
// globals.
const BadInitCase* g_badInit = nullptr;
UINT g_badInitResult = 0;
// One more than the maximum, so the "too many channels" case can pass CHANNEL_MAX_COUNT + 1
// definitions.
CHANNEL_DEF g_badDefs[CHANNEL_MAX_COUNT + 1];

BOOL VCAPITYPE BadInitEntry(PCHANNEL_ENTRY_POINTS points)
{
    LPVOID handle = nullptr;
    g_badInitResult = points->pVirtualChannelInit(g_badInit->nullHandle ? nullptr : &handle, g_badDefs, g_badInit->count,
                                                  VIRTUAL_CHANNEL_VERSION_WIN2000,
                                                  g_badInit->nullProc ? nullptr : &InitEvent);
    return TRUE;
}

TEST_F(ChannelHostTest, InitRefusesBadArgumentsInsideTheEntry)
{
    // Each case breaks exactly one argument and names the code the host must return for it.
    const BadInitCase cases[] = {
        {"no init handle", true, false, 1, "VEKWIN", CHANNEL_RC_BAD_INIT_HANDLE},
        {"no event procedure", false, true, 1, "VEKWIN", CHANNEL_RC_BAD_PROC},
        {"no channel", false, false, 0, "VEKWIN", CHANNEL_RC_BAD_CHANNEL},
        {"empty name", false, false, 1, "", CHANNEL_RC_BAD_CHANNEL},
        {"eight characters", false, false, 1, "VEKWIN78", CHANNEL_RC_BAD_CHANNEL},
        {"too many channels", false, false, CHANNEL_MAX_COUNT + 1, "VEKWIN", CHANNEL_RC_TOO_MANY_CHANNELS},
    };
    for (const BadInitCase& c : cases) {
        g_badInit = &c;
        // Cleared each round so no options flag from an earlier case carries over; definitions 1
        // onward get valid names "C1", "C2" and so on, leaving only definition 0 at fault.
        memset(g_badDefs, 0, sizeof(g_badDefs));
        for (int i = 1; i <= CHANNEL_MAX_COUNT; ++i)
            snprintf(g_badDefs[i].name, sizeof(g_badDefs[i].name), "C%d", i);
        // Copies the terminator only when the name is shorter than 8: "VEKWIN" copies 7 bytes, ""
        // copies 1, "VEKWIN78" copies 8 and fills the field with no terminator.
        memcpy(g_badDefs[0].name, c.name, strlen(c.name) < 8 ? strlen(c.name) + 1 : 8);
        ASSERT_TRUE(host->CallEntry(&BadInitEntry));
        EXPECT_EQ(g_badInitResult, c.expected) << c.what;
        EXPECT_FALSE(g_badDefs[0].options & CHANNEL_OPTION_INITIALIZED) << c.what;
    }
    // No failed case registered a channel and none produced an init event, not even after
    // draining.
    EXPECT_TRUE(host->ChannelNames().empty());
    ASSERT_TRUE(host->Drain(5000));
    EXPECT_TRUE(InitEvents().empty());
}

// Checks that received data reaches the plug-in split into chunks of at most 1600 bytes with the
// right flags, in order, on one delivery thread, and that data for a channel not open is dropped.
TEST_F(ChannelHostTest, DataArrivesInChunksOfAtMost1600OnOneThreadInOrder)
{
    Connect();
    // A whole 5000-byte message in one piece, then a server-style message already in chunks, then
    // a one-chunk message.
    std::vector<uint8_t> big(5000);
    // A byte pattern that changes along the message, so joining chunks in the wrong order would
    // not match big.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 13);
    // Given whole, 5000 bytes become 1600, 1600, 1600 and 200 (3 × 1600 + 200), the first four
    // expected chunks.
    host->Receive("VEKWIN", big.data(), 5000, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST, 5000);
    std::vector<uint8_t> second(3000, 0xAB);
    // Already in chunks: 1600 then 1400 pass through as they are, keeping total 3000.
    host->Receive("VEKWIN", second.data(), 1600, CHANNEL_FLAG_FIRST, 3000);
    host->Receive("vekwin", second.data() + 1600, 1400, CHANNEL_FLAG_LAST, 3000); // names ignore case
    const uint8_t small[40] = {1, 2, 3};
    // FIRST | LAST on one chunk is expected back as CHANNEL_FLAG_ONLY.
    host->Receive("VEKWIN", small, 40, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST, 40);
    host->Receive("OTHER", small, 40, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST, 40); // never opened: dropped
    // 4 + 2 + 1 = 7 deliveries; the "OTHER" chunk adds none.
    ASSERT_TRUE(WaitRecords(7, [](const Record& r) { return r.event == CHANNEL_EVENT_DATA_RECEIVED; }));
    ASSERT_TRUE(host->Drain(5000));

    const std::vector<Record> data = OpenRecords(CHANNEL_EVENT_DATA_RECEIVED);
    ASSERT_EQ(data.size(), 7u);
    struct Expected {
        size_t length;
        UINT32 flags, total;
    } expected[] = {{1600, CHANNEL_FLAG_FIRST, 5000}, {1600, CHANNEL_FLAG_MIDDLE, 5000},
                    {1600, CHANNEL_FLAG_MIDDLE, 5000}, {200, CHANNEL_FLAG_LAST, 5000},
                    {1600, CHANNEL_FLAG_FIRST, 3000}, {1400, CHANNEL_FLAG_LAST, 3000},
                    {40, CHANNEL_FLAG_ONLY, 40}};
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(data[i].data.size(), expected[i].length) << "chunk " << i;
        EXPECT_EQ(data[i].flags, expected[i].flags) << "chunk " << i;
        EXPECT_EQ(data[i].total, expected[i].total) << "chunk " << i;
        EXPECT_EQ(data[i].handle, plugin->openHandle);
        // Only the first four chunks belong to the 5000-byte message.
        if (i < 4)
            joined.insert(joined.end(), data[i].data.begin(), data[i].data.end());
    }
    EXPECT_EQ(joined, big);
    // Every callback, init events included, on one thread.
    std::lock_guard<std::mutex> guard(plugin->lock);
    for (const Record& r : plugin->records)
        EXPECT_EQ(r.thread, plugin->records.front().thread);
    EXPECT_NE(plugin->records.front().thread, GetCurrentThreadId());
    // Only the "OTHER" chunk was dropped.
    EXPECT_EQ(host->GetStats().droppedIn, 1u);
    EXPECT_EQ(host->GetStats().deliveryThreads, 1u);
}

// Checks that writes return at once with the sink held, that their completions never arrive inside
// a write call, and how each buffer is cut into chunks.
TEST_F(ChannelHostTest, WritesAreQueuedChunkedAndCompletedOnceOutsideTheCall)
{
    std::atomic<bool> writing{false};
    std::atomic<int> completedInsideWrite{0};
    // Static so the buffer and its address as user data stay valid after the procedure returns;
    // sizeof counts the terminator, which lets the check below read the sent copy as a string.
    static char fromEvent[] = "written from inside the CONNECTED procedure";
    // Runs on the delivery thread; writing marks the span of the Write call so a completion
    // delivered inside it is counted.
    plugin->onInit = [&](UINT event) {
        if (event != CHANNEL_EVENT_CONNECTED)
            return;
        writing = true;
        EXPECT_EQ(Write(fromEvent, sizeof(fromEvent), fromEvent), static_cast<UINT>(CHANNEL_RC_OK));
        writing = false;
    };
    plugin->onOpenEvent = [&](const Record& r) {
        if (r.event == CHANNEL_EVENT_WRITE_COMPLETE && writing)
            ++completedInsideWrite;
    };
    Connect();
    ASSERT_TRUE(host->Drain(5000));

    // With the sink held the writes still return at once: nothing is sent inside the call.
    BlockSink();
    std::vector<std::vector<uint8_t>> buffers;
    // Sizes around the 1600-byte chunk: 1, 1, 1, 2, 3 and 10 chunks, 18 in all plus one for the
    // CONNECTED write.
    const uint32_t sizes[] = {1, 1599, 1600, 1601, 4000, 16000};
    for (uint32_t size : sizes)
        buffers.emplace_back(size, static_cast<uint8_t>(size));
    std::map<void*, UINT> expected = {{fromEvent, CHANNEL_EVENT_WRITE_COMPLETE}};
    for (auto& buffer : buffers) {
        EXPECT_EQ(Write(buffer.data(), static_cast<ULONG>(buffer.size()), &buffer), static_cast<UINT>(CHANNEL_RC_OK));
        expected[&buffer] = CHANNEL_EVENT_WRITE_COMPLETE;
    }
    // The CONNECTED write may already have completed before the sink was blocked; none of the six
    // may complete while it is held.
    EXPECT_TRUE(OpenRecords(CHANNEL_EVENT_WRITE_COMPLETE).size() <= 1u);
    ReleaseSink();
    // Seven completions: the CONNECTED write plus the six buffers.
    ASSERT_TRUE(WaitRecords(expected.size(), [](const Record& r) { return r.event == CHANNEL_EVENT_WRITE_COMPLETE; }));
    ASSERT_TRUE(host->Drain(5000));
    ExpectCompletions(expected);
    EXPECT_EQ(completedInsideWrite, 0);

    // One frame per chunk of at most 1600 bytes, FIRST on the first, LAST on the last, in order.
    std::lock_guard<std::mutex> guard(sinkLock);
    size_t index = 1; // after the CONNECTED procedure's write
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sent[0].data.data())), fromEvent);
    for (const auto& buffer : buffers) {
        const uint32_t total = static_cast<uint32_t>(buffer.size());
        std::vector<uint8_t> joined;
        for (uint32_t offset = 0; offset < total; offset += 1600, ++index) {
            ASSERT_LT(index, sent.size());
            const SentChunk& chunk = sent[index];
            EXPECT_EQ(chunk.channel, "VEKWIN");
            EXPECT_EQ(chunk.data.size(), std::min<uint32_t>(1600, total - offset));
            EXPECT_EQ(chunk.total, total);
            EXPECT_EQ((chunk.flags & CHANNEL_FLAG_FIRST) != 0, offset == 0);
            // LAST when no full chunk remains: total 1600 gives FIRST and LAST on one chunk, 1601
            // puts LAST on the second, one-byte chunk.
            EXPECT_EQ((chunk.flags & CHANNEL_FLAG_LAST) != 0, offset + 1600 >= total);
            joined.insert(joined.end(), chunk.data.begin(), chunk.data.end());
        }
        EXPECT_EQ(joined, buffer);
    }
    // No chunk beyond those of the seven writes.
    EXPECT_EQ(index, sent.size());
}

// Checks that closing cancels queued writes without waiting for a delivery thread that is stuck,
// and that closing from inside an event procedure returns too.
TEST_F(ChannelHostTest, CloseCancelsPendingWritesAndNeverWaitsForTheDeliveryThread)
{
    Connect();
    // The event procedure waits for a lock the closing thread holds, as the channel client's
    // open-event procedure and its Close share the channel mutex.
    std::mutex channelMutex;
    std::atomic<bool> procWaiting{false};
    // The delivery thread blocks here while the test holds channelMutex across the close, so a
    // close that waited for it would hang.
    plugin->onOpenEvent = [&](const Record& r) {
        if (r.event != CHANNEL_EVENT_DATA_RECEIVED)
            return;
        procWaiting = true;
        std::lock_guard<std::mutex> guard(channelMutex);
    };
    BlockSink();
    char buffers[5][100] = {};
    std::map<void*, UINT> expected;
    for (auto& buffer : buffers) {
        ASSERT_EQ(Write(buffer, sizeof(buffer), buffer), static_cast<UINT>(CHANNEL_RC_OK));
        // All start as cancelled; only the write the sink already holds is switched to complete
        // below.
        expected[buffer] = CHANNEL_EVENT_WRITE_CANCELLED;
    }
    ASSERT_TRUE(WaitSinkEntered()) << "the writer never took the first write";
    expected[buffers[0]] = CHANNEL_EVENT_WRITE_COMPLETE;
    {
        std::lock_guard<std::mutex> guard(channelMutex);
        const uint8_t chunk[8] = {};
        // Delivered on the delivery thread, which then waits on channelMutex in the hook.
        host->Receive("VEKWIN", chunk, 8, CHANNEL_FLAG_ONLY, 8);
        ASSERT_TRUE(WaitUntil([&] { return procWaiting.load(); }, 5000));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(plugin->points.pVirtualChannelClose(plugin->openHandle), static_cast<UINT>(CHANNEL_RC_OK));
        // Close must return promptly although the delivery thread is still blocked.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    EXPECT_EQ(plugin->points.pVirtualChannelClose(plugin->openHandle), static_cast<UINT>(CHANNEL_RC_NOT_OPEN));
    // Null user data: a refused write gets no completion, so ExpectCompletions sees no extra key.
    EXPECT_EQ(Write(buffers[0], 10, nullptr), static_cast<UINT>(CHANNEL_RC_NOT_OPEN));
    // The held first write finishes only now, and is completed rather than cancelled.
    ReleaseSink();
    ASSERT_TRUE(host->Drain(5000));
    ExpectCompletions(expected);

    // Closing from inside an event procedure (the delivery thread itself) returns as well.
    plugin->onOpenEvent = nullptr;
    host->Disconnected();
    host->Connected();
    // The count of 2 includes the first connection's CONNECTED record.
    ASSERT_TRUE(WaitInit(CHANNEL_EVENT_CONNECTED, 2));
    std::atomic<UINT> closeResult{0xFFFF};
    plugin->onOpenEvent = [&](const Record& r) {
        if (r.event == CHANNEL_EVENT_DATA_RECEIVED)
            closeResult = plugin->points.pVirtualChannelClose(r.handle);
    };
    const uint8_t chunk[8] = {};
    host->Receive("VEKWIN", chunk, 8, CHANNEL_FLAG_ONLY, 8);
    // droppedIn counts only this chunk: the earlier data of this test was delivered before its
    // close.
    host->Receive("VEKWIN", chunk, 8, CHANNEL_FLAG_ONLY, 8); // arrives after the close: dropped
    ASSERT_TRUE(host->Drain(5000));
    EXPECT_EQ(closeResult, static_cast<UINT>(CHANNEL_RC_OK));
    EXPECT_EQ(host->GetStats().droppedIn, 1u);
}

// Walks a connection through drop, reconnection, refused write and termination, checking handles,
// cancellations and the exact sequence of init events.
TEST_F(ChannelHostTest, DisconnectionClosesChannelsCancelsWritesAndReconnects)
{
    // Data for a channel nobody opened yet is dropped.
    plugin->openOnConnect = false;
    ASSERT_TRUE(host->CallEntry(&Entry));
    host->Connected();
    ASSERT_TRUE(WaitInit(CHANNEL_EVENT_CONNECTED));
    const uint8_t chunk[8] = {};
    // Dropped because no channel is open yet.
    host->Receive("VEKWIN", chunk, 8, CHANNEL_FLAG_ONLY, 8);
    ASSERT_TRUE(host->Drain(5000));
    EXPECT_EQ(host->GetStats().droppedIn, 1u);
    DWORD handle = 0;
    ASSERT_EQ(plugin->points.pVirtualChannelOpen(plugin->initHandle, &handle, const_cast<char*>("VEKWIN"), &OpenEvent),
              static_cast<UINT>(CHANNEL_RC_OK));
    EXPECT_EQ(plugin->points.pVirtualChannelOpen(plugin->initHandle, &handle, const_cast<char*>("VEKWIN"), &OpenEvent),
              static_cast<UINT>(CHANNEL_RC_ALREADY_OPEN));
    EXPECT_EQ(plugin->points.pVirtualChannelOpen(plugin->initHandle, &handle, const_cast<char*>("NOSUCH"), &OpenEvent),
              static_cast<UINT>(CHANNEL_RC_UNKNOWN_CHANNEL_NAME));
    // Write uses this handle for the rest of the test.
    plugin->openHandle = handle;

    // The first write is on its way (in the sink) when the connection drops: it finishes; the
    // two behind it are cancelled and never reach the link.
    BlockSink();
    char buffers[4][64] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(buffers[i], sizeof(buffers[i]), buffers[i]), static_cast<UINT>(CHANNEL_RC_OK));
    ASSERT_TRUE(WaitSinkEntered()) << "the writer never took the first write";
    // The first write sits in the blocked sink; the other two are still queued.
    host->Disconnected();
    ASSERT_TRUE(WaitInit(CHANNEL_EVENT_DISCONNECTED));
    EXPECT_EQ(Write(buffers[0], 8, nullptr), static_cast<UINT>(CHANNEL_RC_NOT_CONNECTED));
    EXPECT_EQ(plugin->points.pVirtualChannelOpen(plugin->initHandle, &handle, const_cast<char*>("VEKWIN"), &OpenEvent),
              static_cast<UINT>(CHANNEL_RC_NOT_CONNECTED));
    ReleaseSink();
    ASSERT_TRUE(host->Drain(5000));
    ExpectCompletions({{buffers[0], CHANNEL_EVENT_WRITE_COMPLETE},
                       {buffers[1], CHANNEL_EVENT_WRITE_CANCELLED},
                       {buffers[2], CHANNEL_EVENT_WRITE_CANCELLED}});
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        EXPECT_EQ(sent.size(), 1u) << "cancelled writes must not reach the link";
    }

    // A second DISCONNECTED would confuse the plug-in: it comes once per connection.
    host->Disconnected();
    plugin->openOnConnect = true;
    host->Connected();
    ASSERT_TRUE(WaitInit(CHANNEL_EVENT_CONNECTED, 2));
    EXPECT_EQ(plugin->openResult, static_cast<UINT>(CHANNEL_RC_OK));
    // handle still holds the first connection's handle, which must now be refused.
    EXPECT_NE(plugin->openHandle, handle) << "a reconnection gives a fresh handle";
    EXPECT_EQ(plugin->points.pVirtualChannelWrite(handle, buffers[0], 8, nullptr),
              static_cast<UINT>(CHANNEL_RC_NOT_OPEN));
    // A write the link refuses is cancelled.
    sinkFails = true;
    EXPECT_EQ(Write(buffers[3], 8, buffers[3]), static_cast<UINT>(CHANNEL_RC_OK));
    ASSERT_TRUE(host->Drain(5000));
    // Records are cumulative, so the three earlier completions are listed again with the cancelled
    // buffers[3].
    ExpectCompletions({{buffers[0], CHANNEL_EVENT_WRITE_COMPLETE},
                       {buffers[1], CHANNEL_EVENT_WRITE_CANCELLED},
                       {buffers[2], CHANNEL_EVENT_WRITE_CANCELLED},
                       {buffers[3], CHANNEL_EVENT_WRITE_CANCELLED}});
    host->Terminated();
    // The second Terminated adds nothing; the list shows one TERMINATED, preceded by the
    // DISCONNECTED that terminating a connected host produces.
    host->Terminated();
    ASSERT_TRUE(WaitInit(CHANNEL_EVENT_TERMINATED));
    ASSERT_TRUE(host->Drain(5000));
    EXPECT_EQ(InitEvents(), (std::vector<UINT>{CHANNEL_EVENT_INITIALIZED, CHANNEL_EVENT_CONNECTED,
                                                CHANNEL_EVENT_DISCONNECTED, CHANNEL_EVENT_CONNECTED,
                                                CHANNEL_EVENT_DISCONNECTED, CHANNEL_EVENT_TERMINATED}));
    // The count stays at 6, so no event follows TERMINATED.
    host->Connected(); // nothing after TERMINATED
    ASSERT_TRUE(host->Drain(5000));
    EXPECT_EQ(InitEvents().size(), 6u);
    const ChannelHost::Stats stats = host->GetStats();
    // Each write the host counted ended in exactly one of the two outcomes.
    EXPECT_EQ(stats.writes, stats.completed + stats.cancelled);
}

// Injects each documented error code for each call and checks that the call returns it with no
// other effect, once per injection unless made to last.
TEST_F(ChannelHostTest, EveryDocumentedErrorCanBeInjectedWithoutEffect)
{
    for (UINT code : DocumentedErrors(ChannelCall::Init)) {
        // A fresh host and plug-in for each code, since init succeeds only once per entry.
        TearDown();
        SetUp();
        host->InjectError(ChannelCall::Init, code);
        ASSERT_TRUE(host->CallEntry(&Entry));
        EXPECT_EQ(plugin->initResult, code) << ChannelResultName(code);
        EXPECT_FALSE(plugin->defs[0].options & CHANNEL_OPTION_INITIALIZED) << ChannelResultName(code);
        EXPECT_TRUE(host->ChannelNames().empty());
        ASSERT_TRUE(host->Drain(5000));
        EXPECT_TRUE(InitEvents().empty()) << "no INITIALIZED after a failed init";
    }

    TearDown();
    SetUp();
    Connect();
    for (UINT code : DocumentedErrors(ChannelCall::Open)) {
        // Counts CONNECTED records so far, since WaitInit counts over the whole history.
        size_t connects = 0;
        for (UINT event : InitEvents())
            connects += event == CHANNEL_EVENT_CONNECTED ? 1 : 0;
        host->InjectError(ChannelCall::Open, code);
        host->Disconnected();
        // Reconnecting makes InitEvent's open run and receive the injected code.
        host->Connected();
        ASSERT_TRUE(WaitInit(CHANNEL_EVENT_CONNECTED, connects + 1));
        ASSERT_TRUE(host->Drain(5000));
        EXPECT_EQ(plugin->openResult, code) << ChannelResultName(code);
        // The next open works: the injection was for one call.
        DWORD handle = 0;
        EXPECT_EQ(plugin->points.pVirtualChannelOpen(plugin->initHandle, &handle, plugin->defs[0].name, &OpenEvent),
                  static_cast<UINT>(CHANNEL_RC_OK));
        // The failed open kept the previous connection's handle in openHandle, so the fresh one
        // replaces it.
        plugin->openHandle = handle;
    }
    for (UINT code : DocumentedErrors(ChannelCall::Write)) {
        const size_t chunksBefore = host->GetStats().chunksOut;
        host->InjectError(ChannelCall::Write, code);
        char buffer[16] = {};
        EXPECT_EQ(Write(buffer, sizeof(buffer), buffer), code) << ChannelResultName(code);
        ASSERT_TRUE(host->Drain(5000));
        // No write has completed yet in this run, so any record here comes from the refused write.
        EXPECT_TRUE(OpenRecords(CHANNEL_EVENT_WRITE_COMPLETE).empty()) << "a refused write is never completed";
        EXPECT_TRUE(OpenRecords(CHANNEL_EVENT_WRITE_CANCELLED).empty());
        EXPECT_EQ(host->GetStats().chunksOut, chunksBefore);
    }
    for (UINT code : DocumentedErrors(ChannelCall::Close)) {
        host->InjectError(ChannelCall::Close, code);
        EXPECT_EQ(plugin->points.pVirtualChannelClose(plugin->openHandle), code) << ChannelResultName(code);
        char buffer[16] = {};
        // Null user data keeps these completions out of any later ExpectCompletions.
        EXPECT_EQ(Write(buffer, sizeof(buffer), nullptr), static_cast<UINT>(CHANNEL_RC_OK))
            << "the channel stays open after an injected close failure";
    }
    // An injection for every call until cleared.
    host->InjectError(ChannelCall::Write, CHANNEL_RC_NO_MEMORY, -1);
    char buffer[16] = {};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Write(buffer, sizeof(buffer), nullptr), static_cast<UINT>(CHANNEL_RC_NO_MEMORY));
    host->ClearInjectedErrors();
    EXPECT_EQ(Write(buffer, sizeof(buffer), nullptr), static_cast<UINT>(CHANNEL_RC_OK));
    EXPECT_EQ(plugin->points.pVirtualChannelClose(plugin->openHandle), static_cast<UINT>(CHANNEL_RC_OK));
}

} // namespace
