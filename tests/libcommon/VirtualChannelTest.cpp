// The two virtual-channel transports in process: the session side over a message-mode pipe that
// stands for the channel's file handle, the client side through a fake table of the RDP client's
// channel entry points (the test plays the RDP client: it delivers chunks and completes writes).
#include <libcommon/AssertWindow.h>
#include <libcommon/Config.h>
#include <libcommon/Factory.h>
#include <libcommon/PacketHeader.h>
#include <libcommon/PacketRef.h>
#include <libcommon/VirtualChannelClient.h>
#include <libcommon/VirtualChannelServer.h>

#include "DialogWatcher.h"
#include "ImportHook.h"
#include "PipeMessage.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBlockType = 777; // the receiver blocks in its callback on packets of this type

// A packet of the given total size (a multiple of 4, at least 32) with a recognisable payload.
Bytes MakePacketBytes(uint32_t type, uint32_t size, uint32_t seed, uint32_t version = kPacketVersion)
{
    Packet* packet = Packet::Create();
    PacketRef ref(packet);
    EXPECT_TRUE(packet->Init(version, type, (size - kPacketHeaderBytes) / 4));
    for (uint32_t i = 0; i < (size - kPacketHeaderBytes) / 4; ++i)
        packet->AddWord(seed * 0x01000193u + i);
    return Bytes(packet->Data(), packet->Data() + packet->Size());
}

// Packets compared by count, then index and first differing byte (gtest would print them whole).
::testing::AssertionResult SamePackets(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " packets instead of " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i].size() != expected[i].size())
            return ::testing::AssertionFailure()
                   << "packet " << i << " has " << actual[i].size() << " bytes instead of " << expected[i].size();
        for (size_t b = 0; b < actual[i].size(); ++b)
            if (actual[i][b] != expected[i][b])
                return ::testing::AssertionFailure() << "packet " << i << " differs at byte " << b;
    }
    return ::testing::AssertionSuccess();
}

Config* MakeConfig(const char* connectionId)
{
    Config* config = Factory::Create<Config>("FileConfig");
    config->AddRef();
    config->SetString("ConnectionID", connectionId);
    return config;
}

// The owner's side: collects what the connection delivers.
class Receiver {
public:
    Receiver() : entered(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Receiver() { CloseHandle(entered); }

    static void Callback(Packet* packet, void* userData) { static_cast<Receiver*>(userData)->On(packet); }

    bool WaitForCount(size_t count, DWORD ms = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return packets.size() + nulls >= count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return packets.size() + nulls;
    }

    std::vector<Bytes> packets;
    size_t nulls = 0;
    // Set by the callback when it meets a kBlockType packet, before it waits for the gate.
    HANDLE entered;
    std::atomic<DWORD> blockedThread{0}; // the thread that met it
    // Held by a test to keep the callback waiting, as an owner's lock would.
    std::mutex gate;
    // Called for every packet (on the receiving thread) before it is recorded.
    std::function<void(Packet*)> onPacket;

private:
    void On(Packet* packet)
    {
        if (packet && packet->Type() == kBlockType) {
            blockedThread = GetCurrentThreadId();
            SetEvent(entered);
            std::lock_guard<std::mutex> wait(gate);
        }
        if (packet && onPacket)
            onPacket(packet);
        std::lock_guard<std::mutex> lock(m_lock);
        if (packet)
            packets.emplace_back(packet->Data(), packet->Data() + packet->Size());
        else
            ++nulls;
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
};

std::atomic<int> g_completions{0};
void CountCompletion(Packet*)
{
    ++g_completions;
}

// ---------------------------------------------------------------------------------------------
// Session side: a message-mode pipe stands for the channel. The product gets the overlapped end
// as the channel's file handle; the test writes chunks as messages into the other end and reads
// the packets the server writes.

namespace fakewts {
HANDLE nextChannel = nullptr;
std::string openedName;
int opens = 0;
int closes = 0;
bool failOpen = false;
bool failQuery = false;

HANDLE WINAPI Open(HANDLE, DWORD, LPSTR name)
{
    ++opens;
    openedName = name;
    if (failOpen) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return nextChannel;
}
BOOL WINAPI Query(HANDLE channel, WTS_VIRTUAL_CLASS what, PVOID* buffer, DWORD* bytes)
{
    if (failQuery || what != WTSVirtualFileHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE* file = static_cast<HANDLE*>(LocalAlloc(LPTR, sizeof(HANDLE)));
    *file = channel;
    *buffer = file;
    *bytes = sizeof(HANDLE);
    return TRUE;
}
void WINAPI Free(PVOID memory)
{
    LocalFree(memory);
}
BOOL WINAPI Close(HANDLE channel)
{
    ++closes;
    return CloseHandle(channel);
}
const WtsChannelApi kApi = {&Open, &Query, &Free, &Close};

void Reset()
{
    nextChannel = nullptr;
    openedName.clear();
    opens = closes = 0;
    failOpen = failQuery = false;
}
} // namespace fakewts

class ChannelPipe {
public:
    // answerBuffer: the pipe's buffer for what the server writes; 0 keeps each write pending until
    // the test has read it, as a busy channel does.
    explicit ChannelPipe(DWORD answerBuffer = 65536)
    {
        static int counter = 0;
        wchar_t name[128];
        swprintf(name, 128, L"\\\\.\\pipe\\vek-vcs-test-%lu-%d", GetCurrentProcessId(), ++counter);
        m_test = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                  65536, answerBuffer, 0, nullptr);
        product = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                              nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(product, &mode, nullptr, nullptr);
        ConnectNamedPipe(m_test, nullptr); // already connected: ERROR_PIPE_CONNECTED
        fakewts::nextChannel = product;
    }
    ~ChannelPipe() { CloseHandle(m_test); } // the product's end is closed by the channel close
    bool Valid() const { return m_test != INVALID_HANDLE_VALUE && product != INVALID_HANDLE_VALUE; }

    // One channel chunk.
    void WriteChunk(const uint8_t* data, size_t size)
    {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(m_test, data, static_cast<DWORD>(size), &written, nullptr));
        ASSERT_EQ(written, size);
    }
    // A packet as the client's channel delivers it: chunks of 1600, 1600, ..., rest.
    void WriteChunked(const Bytes& bytes)
    {
        for (size_t offset = 0; offset < bytes.size(); offset += 1600)
            WriteChunk(bytes.data() + offset, std::min<size_t>(1600, bytes.size() - offset));
    }
    // The next message the server wrote, or empty after the time-out.
    Bytes ReadMessage(DWORD ms = 5000) { return ReadPipeMessage(m_test, ms); }

    HANDLE product = INVALID_HANDLE_VALUE;

private:
    HANDLE m_test = INVALID_HANDLE_VALUE;
};

class VirtualChannelServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakewts::Reset();
        config = MakeConfig("VEKWIN");
        server = Factory::Create<VirtualChannelServer>("VirtualChannelServer");
        ASSERT_NE(server, nullptr);
        server->SetChannelApi(fakewts::kApi);
        server->SetPacketVersion(kPacketVersion);
    }
    void TearDown() override
    {
        delete server;
        config->Release();
    }
    // A new pipe and Init over it.
    void Start(ChannelPipe& pipe)
    {
        ASSERT_TRUE(pipe.Valid());
        ASSERT_EQ(server->Init(config, &Receiver::Callback, &receiver, 3), 1);
    }

    Config* config = nullptr;
    VirtualChannelServer* server = nullptr;
    Receiver receiver;
};

TEST(VirtualChannelFactory, MakesBothTransportsByName)
{
    FactoryObject* server = Factory::Create("VirtualChannelServer");
    FactoryObject* client = Factory::Create("VirtualChannelClient");
    EXPECT_NE(dynamic_cast<VirtualChannelServer*>(server), nullptr);
    EXPECT_NE(dynamic_cast<VirtualChannelClient*>(client), nullptr);
    delete server;
    delete client;
}

TEST_F(VirtualChannelServerTest, OpensTheChannelByNameOfAtMostSevenCharacters)
{
    struct Case {
        const char* id;
        int result;
    };
    const Case cases[] = {{"VEKWIN", 1}, {"VEKWIN7", 1}, {"VEKWIN78", 0}, {"VEKWINVEKWINVEKWIN", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        fakewts::Reset();
        ChannelPipe pipe;
        config->SetString("ConnectionID", c.id);
        EXPECT_EQ(server->Init(config, &Receiver::Callback, &receiver, 3), c.result);
        EXPECT_EQ(server->IsActive(), c.result == 1);
        if (c.result) {
            EXPECT_EQ(fakewts::openedName, c.id);
            server->Close();
            EXPECT_EQ(fakewts::closes, 1);
        } else {
            EXPECT_EQ(fakewts::opens, 0) << "a long name never reaches the channel";
            CloseHandle(pipe.product);
        }
    }
}

TEST_F(VirtualChannelServerTest, OpenOrQueryFailureFailsInit)
{
    {
        ChannelPipe pipe;
        fakewts::failOpen = true;
        EXPECT_EQ(server->Init(config, &Receiver::Callback, &receiver, 3), 0);
        EXPECT_FALSE(server->IsActive());
        CloseHandle(pipe.product);
    }
    {
        fakewts::Reset();
        ChannelPipe pipe;
        fakewts::failQuery = true;
        EXPECT_EQ(server->Init(config, &Receiver::Callback, &receiver, 3), 0);
        EXPECT_FALSE(server->IsActive());
        EXPECT_EQ(fakewts::closes, 1) << "the opened channel is closed again";
    }
    Packet* packet = server->NewPacket(0, 0);
    EXPECT_EQ(server->SendPacket(packet), 0);
}

// ResumeThread failing, as it does for a thread handle without THREAD_SUSPEND_RESUME. It records
// the product's handle and keeps one of its own, so that the test can see the thread end and the
// product's handle closed. The events made meanwhile are recorded too.
namespace noresume {
HANDLE given = nullptr;
HANDLE thread = nullptr;
std::vector<HANDLE> events;
decltype(&CreateEventW) systemCreateEvent = nullptr;

DWORD WINAPI ResumeThreadThatFails(HANDLE handle)
{
    if (!thread) {
        given = handle;
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return static_cast<DWORD>(-1);
}

HANDLE WINAPI CreateEventThatIsRecorded(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL initial, LPCWSTR name)
{
    HANDLE event = systemCreateEvent(security, manual, initial, name);
    events.push_back(event);
    return event;
}

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}
} // namespace noresume

// A read thread that cannot be started fails Init: no thread is left suspended for ever, the
// channel and every handle Init made are closed, and the object serves a later Init.
TEST_F(VirtualChannelServerTest, ReadThreadThatCannotStartFailsInitAndLeavesNothingOpen)
{
    ChannelPipe pipe;
    ASSERT_TRUE(pipe.Valid());
    const Bytes waiting = MakePacketBytes(1001, 44, 13);
    pipe.WriteChunk(waiting.data(), waiting.size());
    {
        ImportHook resume("kernel32.dll", "ResumeThread", reinterpret_cast<void*>(&noresume::ResumeThreadThatFails));
        ImportHook event("kernel32.dll", "CreateEventW", reinterpret_cast<void*>(&noresume::CreateEventThatIsRecorded));
        ASSERT_TRUE(resume.Installed() && event.Installed()) << "the test program imports no ResumeThread or CreateEventW";
        noresume::systemCreateEvent = reinterpret_cast<decltype(&CreateEventW)>(event.Original());
        EXPECT_EQ(server->Init(config, &Receiver::Callback, &receiver, 3), 0);
    }
    ASSERT_NE(noresume::thread, nullptr) << "Init resumed no thread";
    // Checked before anything else makes a handle that could take a closed one's value.
    EXPECT_FALSE(noresume::IsOpen(noresume::given)) << "the thread's handle was left open";
    EXPECT_FALSE(noresume::IsOpen(pipe.product)) << "the channel's file was left open";
    ASSERT_FALSE(noresume::events.empty());
    for (HANDLE event : noresume::events)
        EXPECT_FALSE(noresume::IsOpen(event)) << "an event Init made was left open";
    EXPECT_EQ(WaitForSingleObject(noresume::thread, 0), WAIT_OBJECT_0) << "the read thread was left suspended";
    CloseHandle(noresume::thread);
    EXPECT_FALSE(server->IsActive());
    EXPECT_EQ(fakewts::closes, 1) << "the opened channel is closed again";

    Packet* packet = server->NewPacket(0, 0);
    EXPECT_EQ(server->SendPacket(packet), 0) << "sent on a connection that failed to start";
    server->Close();
    EXPECT_EQ(fakewts::closes, 1) << "the channel was closed twice";
    EXPECT_EQ(receiver.Count(), 0u);

    ChannelPipe next;
    Start(next);
    const Bytes after = MakePacketBytes(1037, 68, 14);
    next.WriteChunk(after.data(), after.size());
    ASSERT_TRUE(receiver.WaitForCount(1));
    EXPECT_TRUE(SamePackets(receiver.packets, {after}));
    server->Close();
}

TEST_F(VirtualChannelServerTest, PacketOf3300BytesTravelsBothWays)
{
    ChannelPipe pipe;
    Start(pipe);

    // Client to session: three chunks, one packet.
    const Bytes in = MakePacketBytes(1035, 3300, 1);
    pipe.WriteChunked(in);
    // A single-chunk packet after it.
    const Bytes small = MakePacketBytes(1033, 48, 2);
    pipe.WriteChunk(small.data(), small.size());
    ASSERT_TRUE(receiver.WaitForCount(2));
    EXPECT_TRUE(SamePackets(receiver.packets, {in, small}));

    // Session to client: one write of the whole packet.
    g_completions = 0;
    Packet* out = server->NewPacket(1030, (3300 - 32) / 4);
    for (uint32_t i = 0; i < (3300 - 32) / 4; ++i)
        out->AddWord(i * 7);
    out->SetCompletion(&CountCompletion);
    out->AddRef();
    EXPECT_EQ(server->SendPacket(out), 1);
    const Bytes written = pipe.ReadMessage();
    EXPECT_TRUE(SamePackets({written}, {Bytes(out->Data(), out->Data() + out->Size())}));
    // The completion runs on this thread at an alertable wait.
    for (int i = 0; i < 100 && g_completions == 0; ++i)
        SleepEx(10, TRUE);
    EXPECT_EQ(g_completions, 1);
    EXPECT_EQ(out->AddRef(), 2) << "the transport released its reference once";
    out->Release();
    out->Release();
    server->Close();
}

TEST_F(VirtualChannelServerTest, AnswersSentFromTheCallbackDoNotDisturbReading)
{
    // Like the session shell, the owner answers on the read thread. Such a write completes at one
    // of the read thread's alertable waits (here late: the pipe holds no answer until the test
    // reads it), which also ends the thread's wait for its pending read. Were a read added at
    // every return of that wait, two would be pending, and the second packet would be delivered
    // from inside the answer's alertable wait in the first one's callback: out of order.
    constexpr uint32_t kSlowType = 3100;
    ChannelPipe pipe(0);
    Start(pipe);
    g_completions = 0;
    std::atomic<bool> lastWritten{false};
    receiver.onPacket = [&](Packet* packet) {
        // The slow packet's answer goes out once the next packet waits in the channel.
        if (packet->Type() == kSlowType) {
            EXPECT_TRUE(WaitUntil([&] { return lastWritten.load(); }, 5000));
        }
        Packet* answer = server->NewPacketWithValues(packet->Type() + 1, {packet->Size()});
        answer->SetCompletion(&CountCompletion);
        server->SendPacket(answer);
    };
    const std::vector<Bytes> sent = {MakePacketBytes(3000, 36, 1), MakePacketBytes(kSlowType, 64, 2),
                                     MakePacketBytes(3200, 40, 3)};
    pipe.WriteChunked(sent[0]);
    std::vector<Bytes> answers = {pipe.ReadMessage()}; // completes the first answer's write
    // Its completion runs at the read thread's wait for its pending read, and ends that wait.
    ASSERT_TRUE(WaitUntil([] { return g_completions == 1; }, 5000)) << "the first answer's write never completed";
    pipe.WriteChunked(sent[1]);
    pipe.WriteChunked(sent[2]);
    lastWritten = true;
    answers.push_back(pipe.ReadMessage());
    answers.push_back(pipe.ReadMessage());
    ASSERT_TRUE(receiver.WaitForCount(3));
    std::vector<uint32_t> types;
    for (const Bytes& packet : receiver.packets)
        types.push_back(LoadLE32(packet.data() + 16));
    EXPECT_EQ(types, (std::vector<uint32_t>{3000, kSlowType, 3200}));
    EXPECT_TRUE(SamePackets(receiver.packets, sent));
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(answers[i].size(), 36u) << i;
        EXPECT_EQ(LoadLE32(answers[i].data() + 16), LoadLE32(sent[i].data() + 16) + 1) << i;
        EXPECT_EQ(LoadLE32(answers[i].data() + 32), sent[i].size()) << i;
    }
    server->Close();
}

TEST_F(VirtualChannelServerTest, MalformedChunksAreDroppedAndTheChannelKeepsWorking)
{
    struct Case {
        const char* what;
        Bytes chunk;
    };
    Bytes shortChunk = MakePacketBytes(1, 32, 3);
    shortChunk.resize(20);
    StoreLE32(shortChunk.data() + 4, 20); // announces less than a header
    Bytes overrun = MakePacketBytes(1, 64, 4);
    StoreLE32(overrun.data() + 4, 40); // announces 40, brings 64
    Bytes oversize = MakePacketBytes(1, 1600, 5);
    StoreLE32(oversize.data() + 4, kMaxPacketBytes + 4); // more than the reassembly buffer
    Bytes tiny = {1, 2, 3};
    const Case cases[] = {{"short", shortChunk}, {"overrunning its length", overrun},
                          {"oversize", oversize}, {"no length word", tiny}};

    ChannelPipe pipe;
    Start(pipe);
    std::vector<Bytes> good;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pipe.WriteChunk(c.chunk.data(), c.chunk.size());
        good.push_back(MakePacketBytes(1026, 3300, static_cast<uint32_t>(good.size())));
        pipe.WriteChunked(good.back());
        ASSERT_TRUE(receiver.WaitForCount(good.size()));
    }
    // A malformed chunk taken for a packet would have come before the good packet written after it.
    EXPECT_TRUE(SamePackets(receiver.packets, good)) << "only the well-formed packets arrive, each intact";
    server->Close();
}

TEST_F(VirtualChannelServerTest, CloseDuringDeliveryReturnsWithinASecond)
{
    ChannelPipe pipe;
    Start(pipe);
    std::unique_lock<std::mutex> ownersLock(receiver.gate);
    const Bytes blocking = MakePacketBytes(kBlockType, 64, 6);
    pipe.WriteChunk(blocking.data(), blocking.size());
    ASSERT_EQ(WaitForSingleObject(receiver.entered, 5000), WAIT_OBJECT_0);

    // The owner closes while holding the lock its callback is waiting for.
    const ULONGLONG start = GetTickCount64();
    server->Close();
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_LT(elapsed, 1000u);
    EXPECT_FALSE(server->IsActive());
    ownersLock.unlock();
    ASSERT_TRUE(receiver.WaitForCount(1));

    // The same object serves the next connection.
    ChannelPipe next;
    Start(next);
    const Bytes after = MakePacketBytes(1037, 68, 7);
    next.WriteChunk(after.data(), after.size());
    ASSERT_TRUE(receiver.WaitForCount(2));
    EXPECT_TRUE(SamePackets({receiver.packets[1]}, {after}));
    server->Close();
}

TEST_F(VirtualChannelServerTest, ReInitAfterDisconnectInMidPacketDeliversTheNextPacketIntact)
{
    ChannelPipe pipe;
    Start(pipe);
    const Bytes cut = MakePacketBytes(1035, 3300, 8);
    pipe.WriteChunk(cut.data(), 1600); // the session disconnects after the first chunk
    ASSERT_TRUE(WaitUntil([&] { return server->PartialPacketBytes() == 1600; }, 5000))
        << "the server never gathered the first chunk";
    server->Close();
    EXPECT_EQ(server->PartialPacketBytes(), 0u);
    EXPECT_EQ(receiver.Count(), 0u);

    ChannelPipe next;
    Start(next);
    const Bytes whole = MakePacketBytes(1035, 3300, 9);
    next.WriteChunked(whole);
    ASSERT_TRUE(receiver.WaitForCount(1));
    EXPECT_TRUE(SamePackets(receiver.packets, {whole}));
    server->Close();
}

// The schedule in which a read thread started running gets furthest before the thread that
// started it goes on: CreateThread returns only once the owner's callback has handled the first
// packet. A thread created suspended cannot run before it is resumed, so none is waited for.
namespace runsfirst {
std::atomic<bool> armed{false};
HANDLE handled = nullptr; // set by the test's callback
decltype(&CreateThread) systemCreateThread = nullptr;

HANDLE WINAPI CreateThreadThatRunsFirst(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                        LPVOID parameter, DWORD flags, LPDWORD id)
{
    HANDLE thread = systemCreateThread(security, stack, start, parameter, flags, id);
    if (thread && !(flags & CREATE_SUSPENDED) && armed.exchange(false))
        WaitForSingleObject(handled, 10000);
    return thread;
}
} // namespace runsfirst

// The client's hello may wait in the channel before the shell opens it, and the shell answers it
// from the callback on the read thread: the answer must go out however the new thread is
// scheduled.
TEST_F(VirtualChannelServerTest, PacketWaitingBeforeInitIsAnsweredFromTheCallback)
{
    ImportHook hook("kernel32.dll", "CreateThread", reinterpret_cast<void*>(&runsfirst::CreateThreadThatRunsFirst));
    ASSERT_TRUE(hook.Installed()) << "the test program imports no CreateThread";
    runsfirst::systemCreateThread = reinterpret_cast<decltype(&CreateThread)>(hook.Original());
    runsfirst::handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    ChannelPipe pipe;
    ASSERT_TRUE(pipe.Valid());
    const Bytes hello = MakePacketBytes(1001, 44, 12);
    pipe.WriteChunk(hello.data(), hello.size());
    std::atomic<int> sent{-1};
    receiver.onPacket = [&](Packet* packet) {
        sent = server->SendPacket(server->NewPacketWithValues(packet->Type() + 1, {packet->Size()}));
        SetEvent(runsfirst::handled);
    };
    runsfirst::armed = true;
    EXPECT_EQ(server->Init(config, &Receiver::Callback, &receiver, 3), 1);
    runsfirst::armed = false;

    ASSERT_TRUE(receiver.WaitForCount(1));
    EXPECT_TRUE(SamePackets(receiver.packets, {hello}));
    EXPECT_EQ(sent, 1) << "Send refused the answer";
    const Bytes answer = pipe.ReadMessage();
    ASSERT_EQ(answer.size(), 36u) << "the answer did not go out";
    EXPECT_EQ(LoadLE32(answer.data() + 16), 1002u);
    EXPECT_EQ(LoadLE32(answer.data() + 32), hello.size());
    server->Close();
    CloseHandle(runsfirst::handled);
}

// ---------------------------------------------------------------------------------------------
// Client side: the test is the RDP client behind a fake entry-point table.

namespace fakehost {
constexpr DWORD kOpenHandle = 0x55;
int initHandle = 0;
UINT initResult = CHANNEL_RC_OK;
bool markInitialized = true;
int initCalls = 0;
CHANNEL_DEF definition = {};
PCHANNEL_INIT_EVENT_FN initProc = nullptr;
UINT openResult = CHANNEL_RC_OK;
PCHANNEL_OPEN_EVENT_FN openProc = nullptr;
std::string openedName;
int closeCalls = 0;
int connectedCalls = 0;

struct Write {
    const uint8_t* data;
    ULONG length;
    void* userData;
};
std::mutex writeLock;
std::vector<Write> writes;
UINT writeResult = CHANNEL_RC_OK;
bool yieldInWrite = false;

UINT VCAPITYPE Init(LPVOID* handle, PCHANNEL_DEF channel, INT count, ULONG, PCHANNEL_INIT_EVENT_FN proc)
{
    ++initCalls;
    *handle = &initHandle;
    if (count == 1)
        definition = *channel;
    initProc = proc;
    if (initResult == CHANNEL_RC_OK && markInitialized)
        channel->options |= CHANNEL_OPTION_INITIALIZED;
    return initResult;
}
UINT VCAPITYPE Open(LPVOID, LPDWORD handle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc)
{
    openedName = name;
    openProc = proc;
    if (openResult == CHANNEL_RC_OK)
        *handle = kOpenHandle;
    return openResult;
}
UINT VCAPITYPE Close(DWORD)
{
    ++closeCalls;
    return CHANNEL_RC_OK;
}
UINT VCAPITYPE WriteChunk(DWORD, LPVOID data, ULONG length, LPVOID userData)
{
    if (yieldInWrite)
        Sleep(1); // let another sender run between two chunks
    std::lock_guard<std::mutex> lock(writeLock);
    if (writeResult != CHANNEL_RC_OK)
        return writeResult;
    writes.push_back({static_cast<const uint8_t*>(data), length, userData});
    return CHANNEL_RC_OK;
}
void Connected()
{
    ++connectedCalls;
}

CHANNEL_ENTRY_POINTS EntryPoints()
{
    CHANNEL_ENTRY_POINTS entry = {};
    entry.cbSize = sizeof(entry);
    entry.protocolVersion = VIRTUAL_CHANNEL_VERSION_WIN2000;
    entry.pVirtualChannelInit = &Init;
    entry.pVirtualChannelOpen = &Open;
    entry.pVirtualChannelClose = &Close;
    entry.pVirtualChannelWrite = &WriteChunk;
    return entry;
}

void Reset()
{
    VirtualChannelClient::ResetChannelStateForTests();
    initResult = CHANNEL_RC_OK;
    markInitialized = true;
    initCalls = 0;
    definition = {};
    initProc = nullptr;
    openResult = CHANNEL_RC_OK;
    openProc = nullptr;
    openedName.clear();
    closeCalls = 0;
    connectedCalls = 0;
    writes.clear();
    writeResult = CHANNEL_RC_OK;
    yieldInWrite = false;
    const CHANNEL_ENTRY_POINTS entry = EntryPoints();
    VirtualChannelClient::SetEntryPoints(&entry);
    VirtualChannelClient::SetConnectedCallback(&Connected);
}

// Data as the RDP client delivers it: chunks of at most 1600 bytes, FIRST/MIDDLE/LAST or ONLY.
void Deliver(const Bytes& bytes)
{
    const UINT32 total = static_cast<UINT32>(bytes.size());
    for (UINT32 offset = 0; offset < total; offset += 1600) {
        const UINT32 chunk = std::min<UINT32>(1600, total - offset);
        UINT32 flags = CHANNEL_FLAG_MIDDLE;
        if (offset == 0)
            flags |= CHANNEL_FLAG_FIRST;
        if (offset + chunk == total)
            flags |= CHANNEL_FLAG_LAST;
        openProc(kOpenHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<uint8_t*>(bytes.data()) + offset, chunk, total,
                 flags);
    }
}
void DeliverChunk(const Bytes& bytes, UINT32 total, UINT32 flags)
{
    openProc(kOpenHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<uint8_t*>(bytes.data()),
             static_cast<UINT32>(bytes.size()), total, flags);
}
void CompleteWrite(const Write& write, UINT event = CHANNEL_EVENT_WRITE_COMPLETE)
{
    openProc(kOpenHandle, event, write.userData, 0, 0, 0);
}
} // namespace fakehost

class VirtualChannelClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakehost::Reset();
        config = MakeConfig("VEKWIN");
        client = Factory::Create<VirtualChannelClient>("VirtualChannelClient");
        ASSERT_NE(client, nullptr);
        client->SetPacketVersion(kPacketVersion);
    }
    void TearDown() override
    {
        delete client;
        config->Release();
        VirtualChannelClient::ResetChannelStateForTests();
    }
    // Init within "VirtualChannelEntry", then the RDP client connects the channel.
    void Connect()
    {
        ASSERT_EQ(client->Init(config, &Receiver::Callback, &receiver, 3), 1);
        ASSERT_NE(fakehost::initProc, nullptr);
        fakehost::initProc(&fakehost::initHandle, CHANNEL_EVENT_CONNECTED, nullptr, 0);
        ASSERT_NE(fakehost::openProc, nullptr);
        ASSERT_EQ(fakehost::connectedCalls, 1);
    }

    Config* config = nullptr;
    VirtualChannelClient* client = nullptr;
    Receiver receiver;
};

TEST_F(VirtualChannelClientTest, InitDefinesTheChannelAndOpensItOnConnect)
{
    config->SetString("ConnectionID", "VEKWIN7");
    Connect();
    EXPECT_STREQ(fakehost::definition.name, "VEKWIN7");
    EXPECT_TRUE(fakehost::definition.options & CHANNEL_OPTION_PRI_MED);
    EXPECT_EQ(fakehost::openedName, "VEKWIN7");
    EXPECT_EQ(client->Close(), CHANNEL_RC_OK);
    EXPECT_EQ(fakehost::closeCalls, 1);
}

TEST_F(VirtualChannelClientTest, PacketOf3300BytesIsWrittenAs1600And1600And100)
{
    Connect();
    g_completions = 0;
    Packet* packet = client->NewPacket(1035, (3300 - 32) / 4);
    packet->SetCompletion(&CountCompletion);
    packet->AddRef();
    ASSERT_EQ(client->SendPacket(packet), 1);
    ASSERT_EQ(fakehost::writes.size(), 3u);
    const struct {
        uint32_t offset, length;
        void* userData;
    } expected[] = {{0, 1600, nullptr}, {1600, 1600, nullptr}, {3200, 100, packet}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fakehost::writes[i].data, packet->Data() + expected[i].offset) << i;
        EXPECT_EQ(fakehost::writes[i].length, expected[i].length) << i;
        EXPECT_EQ(fakehost::writes[i].userData, expected[i].userData) << i;
    }
    fakehost::CompleteWrite(fakehost::writes[0]);
    fakehost::CompleteWrite(fakehost::writes[1]);
    EXPECT_EQ(g_completions, 0);
    EXPECT_TRUE(packet->IsInFlight());
    fakehost::CompleteWrite(fakehost::writes[2]);
    EXPECT_EQ(g_completions, 1);
    EXPECT_TRUE(packet->IsDone());
    EXPECT_EQ(packet->AddRef(), 2) << "released exactly once";
    packet->Release();

    // A packet of at most 1600 bytes is one write carrying the packet; a cancelled write ends it too.
    fakehost::writes.clear();
    Packet* small = client->NewPacket(1033, (1600 - 32) / 4);
    small->SetCompletion(&CountCompletion);
    small->AddRef();
    ASSERT_EQ(client->SendPacket(small), 1);
    ASSERT_EQ(fakehost::writes.size(), 1u);
    EXPECT_EQ(fakehost::writes[0].length, 1600u);
    EXPECT_EQ(fakehost::writes[0].userData, small);
    fakehost::CompleteWrite(fakehost::writes[0], CHANNEL_EVENT_WRITE_CANCELLED);
    EXPECT_EQ(g_completions, 2);
    EXPECT_EQ(small->AddRef(), 2);
    small->Release();
    small->Release();
    packet->Release();
}

TEST_F(VirtualChannelClientTest, FailedWriteReportsFailureAndReleasesOnce)
{
    g_completions = 0;
    ASSERT_EQ(client->Init(config, &Receiver::Callback, &receiver, 3), 1);
    // Not yet connected: nothing to write to.
    Packet* early = client->NewPacket(1033, 4);
    early->SetCompletion(&CountCompletion);
    early->AddRef();
    EXPECT_EQ(client->SendPacket(early), 0);
    EXPECT_EQ(g_completions, 1);
    EXPECT_EQ(early->AddRef(), 2);
    early->Release();
    early->Release();

    fakehost::initProc(&fakehost::initHandle, CHANNEL_EVENT_CONNECTED, nullptr, 0);
    fakehost::writeResult = CHANNEL_RC_NOT_CONNECTED;
    Packet* packet = client->NewPacket(1035, (3300 - 32) / 4);
    packet->SetCompletion(&CountCompletion);
    packet->AddRef();
    EXPECT_EQ(client->SendPacket(packet), 0);
    EXPECT_EQ(g_completions, 2);
    EXPECT_TRUE(packet->IsDone());
    EXPECT_EQ(packet->AddRef(), 2) << "the transport's reference was released once";
    packet->Release();
    packet->Release();
}

TEST_F(VirtualChannelClientTest, ChunksOfConcurrentSendsDoNotInterleave)
{
    Connect();
    fakehost::yieldInWrite = true;
    constexpr int kPerThread = 15;
    auto sender = [this] {
        for (int i = 0; i < kPerThread; ++i)
            client->SendPacket(client->NewPacket(1035, (3300 - 32) / 4));
    };
    std::thread a(sender), b(sender);
    a.join();
    b.join();
    ASSERT_EQ(fakehost::writes.size(), 2u * kPerThread * 3);
    for (size_t i = 0; i < fakehost::writes.size(); i += 3) {
        const fakehost::Write* w = &fakehost::writes[i];
        EXPECT_EQ(w[1].data, w[0].data + 1600) << "packet " << i / 3;
        EXPECT_EQ(w[2].data, w[0].data + 3200) << "packet " << i / 3;
        EXPECT_EQ(w[2].length, 100u);
    }
    for (const fakehost::Write& w : fakehost::writes)
        fakehost::CompleteWrite(w); // frees the packets
}

TEST_F(VirtualChannelClientTest, ReassemblesFirstMiddleLastAndTakesOnlyChunksWhole)
{
    Connect();
    const Bytes big = MakePacketBytes(1030, 7732, 10); // a window icon: FIRST, 3 x MIDDLE, LAST
    const Bytes only = MakePacketBytes(1037, 68, 11);
    const Bytes three = MakePacketBytes(1040, 3300, 12);
    fakehost::Deliver(big);
    fakehost::Deliver(only);
    fakehost::Deliver(three);
    ASSERT_TRUE(receiver.WaitForCount(3));
    EXPECT_TRUE(SamePackets(receiver.packets, (std::vector<Bytes>{big, only, three})));

    // Another version reaches the owner as a null packet.
    fakehost::Deliver(MakePacketBytes(1037, 68, 13, 3));
    ASSERT_TRUE(receiver.WaitForCount(4));
    EXPECT_EQ(receiver.nulls, 1u);
    EXPECT_EQ(client->PeerVersion(), 3u);
}

TEST_F(VirtualChannelClientTest, MalformedChunksAreDroppedAndTheChannelKeepsWorking)
{
    Connect();
    const Bytes good = MakePacketBytes(1027, 3300, 14);
    Bytes shortOnly = MakePacketBytes(1, 32, 15);
    shortOnly.resize(20);
    Bytes lying = MakePacketBytes(1, 64, 16);
    StoreLE32(lying.data() + 4, 100);
    const Bytes chunk(1600, 0x5A);

    fakehost::DeliverChunk(shortOnly, 20, CHANNEL_FLAG_ONLY);
    fakehost::DeliverChunk(lying, 64, CHANNEL_FLAG_ONLY);
    // Oversize: the first chunk announces more than any packet may have; its rest is dropped too.
    fakehost::DeliverChunk(chunk, kMaxPacketBytes + 1600, CHANNEL_FLAG_FIRST);
    fakehost::DeliverChunk(chunk, kMaxPacketBytes + 1600, CHANNEL_FLAG_MIDDLE);
    fakehost::DeliverChunk(chunk, kMaxPacketBytes + 1600, CHANNEL_FLAG_LAST);
    // Chunks that overrun the announced total.
    fakehost::DeliverChunk(Bytes(good.begin(), good.begin() + 1600), 1700, CHANNEL_FLAG_FIRST);
    fakehost::DeliverChunk(chunk, 1700, CHANNEL_FLAG_LAST);
    // A last chunk that ends the packet early.
    fakehost::DeliverChunk(Bytes(good.begin(), good.begin() + 1600), 3300, CHANNEL_FLAG_FIRST);
    fakehost::DeliverChunk(Bytes(good.begin() + 1600, good.begin() + 3200), 3300, CHANNEL_FLAG_LAST);

    fakehost::Deliver(good);
    ASSERT_TRUE(receiver.WaitForCount(1));
    // Packets are handed over in order: one made of the malformed chunks would have come first.
    ASSERT_EQ(receiver.Count(), 1u);
    EXPECT_TRUE(SamePackets(receiver.packets, {good}));
}

TEST_F(VirtualChannelClientTest, CloseDuringDeliveryReturnsWithinASecond)
{
    Connect();
    std::unique_lock<std::mutex> ownersLock(receiver.gate);
    fakehost::Deliver(MakePacketBytes(kBlockType, 64, 17));
    ASSERT_EQ(WaitForSingleObject(receiver.entered, 5000), WAIT_OBJECT_0);
    const HANDLE dispatcher = OpenThread(SYNCHRONIZE, FALSE, receiver.blockedThread);
    ASSERT_NE(dispatcher, nullptr);
    fakehost::Deliver(MakePacketBytes(1037, 68, 18)); // queued behind it

    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(client->Close(), CHANNEL_RC_OK);
    EXPECT_LT(GetTickCount64() - start, 1000u);
    EXPECT_EQ(fakehost::closeCalls, 1);
    ownersLock.unlock();
    ASSERT_TRUE(receiver.WaitForCount(1));

    // Nothing is delivered after Close: the dispatcher ends after the callback it was in, leaving
    // what was queued; what arrives later is dropped (no delivery within a few idle periods).
    EXPECT_EQ(WaitForSingleObject(dispatcher, 5000), WAIT_OBJECT_0) << "the dispatcher did not end";
    CloseHandle(dispatcher);
    EXPECT_EQ(receiver.Count(), 1u);
    fakehost::Deliver(MakePacketBytes(1037, 68, 19));
    EXPECT_FALSE(receiver.WaitForCount(2, 3 * VirtualChannelClient::kDispatcherIdleMs));
}

TEST(VirtualChannelClientTexts, InitAndOpenErrorCodesHaveTheirTexts)
{
    struct Case {
        UINT code;
        const char* init;
        const char* open;
    };
    const Case cases[] = {
        {CHANNEL_RC_ALREADY_CONNECTED, "Already connected to a terminal server.", "Unknown error.\n"},
        {CHANNEL_RC_NOT_CONNECTED, "Unknown error.", "Not connected to a terminal server.\n"},
        {CHANNEL_RC_TOO_MANY_CHANNELS, "Too many virtual channels.", "Unknown error.\n"},
        {CHANNEL_RC_BAD_CHANNEL, "Bad pChannel parameter or channel name.", "Unknown error.\n"},
        {CHANNEL_RC_BAD_CHANNEL_HANDLE, "Unknown error.", "Bad pOpenHandle handle parameter.\n"},
        {CHANNEL_RC_BAD_INIT_HANDLE, "Bad ppInitHandle parameter.", "Bad pInitHandle parameter.\n"},
        {CHANNEL_RC_BAD_PROC, "Bad pChannelInitEventProc parameter.", "Bad pChannelOpenEventProc parameter.\n"},
        {CHANNEL_RC_UNKNOWN_CHANNEL_NAME, "Unknown error.", "Unknown virtual channel name.\n"},
        {CHANNEL_RC_ALREADY_OPEN, "Unknown error.", "The channel is already open.\n"},
        {CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY, "Init function must be called within VirtualChannelEntry.",
         "Unknown error.\n"},
        {CHANNEL_RC_NO_MEMORY, "Unknown error.", "Unknown error.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(VirtualChannelClient::InitErrorText(c.code), c.init) << c.code;
        EXPECT_STREQ(VirtualChannelClient::OpenErrorText(c.code), c.open) << c.code;
    }
}

// Each report shows the "DEBUG ASSERTION" window with a stack walk (seconds under Wine), so the
// report path is shown for a few codes; the tables themselves are checked above.
TEST_F(VirtualChannelClientTest, InitFailuresAreReportedWithTheirTexts)
{
    DialogWatcher watcher;
    const std::string prefix = "Could not initialise virtual channel client.\nError was ";
    struct Case {
        UINT code;
        const char* text;
    };
    const Case cases[] = {
        {CHANNEL_RC_NO_MEMORY, "Unknown error."},
        {CHANNEL_RC_OK, "VirtualChannelEntry: VirtualChannelInit: failed: CHANNEL_OPTION_INITIALIZED not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fakehost::Reset();
        fakehost::initResult = c.code;
        fakehost::markInitialized = false;
        VirtualChannelClient* failing = Factory::Create<VirtualChannelClient>("VirtualChannelClient");
        EXPECT_EQ(failing->Init(config, &Receiver::Callback, &receiver, 3), 0);
        EXPECT_FALSE(failing->IsActive());
        delete failing;
        const std::vector<DialogWatcher::Seen> seen = watcher.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].windowClass, "ASSERTWin");
        EXPECT_EQ(seen[0].text, prefix + c.text);
    }

    // A name longer than the channel definition holds never reaches VirtualChannelInit.
    fakehost::Reset();
    config->SetString("ConnectionID", "VEKWIN78");
    EXPECT_EQ(client->Init(config, &Receiver::Callback, &receiver, 3), 0);
    EXPECT_EQ(fakehost::initCalls, 0);
    std::vector<DialogWatcher::Seen> seen = watcher.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, prefix + "Bad pChannel parameter or channel name.");

    // No entry points.
    VirtualChannelClient::ResetChannelStateForTests();
    config->SetString("ConnectionID", "VEKWIN");
    EXPECT_EQ(client->Init(config, &Receiver::Callback, &receiver, 3), 0);
    seen = watcher.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "You must set up the entry points before calling connect.");

    // A process initialises its channel once.
    fakehost::Reset();
    ASSERT_EQ(client->Init(config, &Receiver::Callback, &receiver, 3), 1);
    VirtualChannelClient* second = Factory::Create<VirtualChannelClient>("VirtualChannelClient");
    EXPECT_EQ(second->Init(config, &Receiver::Callback, &receiver, 3), 0);
    delete second;
    seen = watcher.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "The virtual channel client has already been initialised!");
    EXPECT_EQ(fakehost::initCalls, 1);
}

TEST_F(VirtualChannelClientTest, OpenFailuresShowAMessageBoxWithTheirCaptions)
{
    DialogWatcher watcher;
    struct Case {
        UINT code;
        const char* caption;
    };
    const Case cases[] = {
        {CHANNEL_RC_UNKNOWN_CHANNEL_NAME, "Unknown virtual channel name.\n"},
        {CHANNEL_RC_NOT_INITIALIZED, "Unknown error.\n"},
    };
    ASSERT_EQ(client->Init(config, &Receiver::Callback, &receiver, 3), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fakehost::openResult = c.code;
        fakehost::initProc(&fakehost::initHandle, CHANNEL_EVENT_CONNECTED, nullptr, 0);
        const std::vector<DialogWatcher::Seen> seen = watcher.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].windowClass, "#32770");
        EXPECT_EQ(seen[0].caption, c.caption);
        EXPECT_EQ(seen[0].text, "VCTEST: Failed to open virtual channel\n");
    }
    EXPECT_EQ(fakehost::connectedCalls, 0) << "no connected callback without an open channel";

    // A failed open leaves nothing to send on.
    Packet* packet = client->NewPacket(1033, 4);
    EXPECT_EQ(client->SendPacket(packet), 0);
    fakehost::openResult = CHANNEL_RC_OK;
    fakehost::initProc(&fakehost::initHandle, CHANNEL_EVENT_CONNECTED, nullptr, 0);
    EXPECT_EQ(fakehost::connectedCalls, 1);
    EXPECT_TRUE(watcher.Take().empty());
}

} // namespace
