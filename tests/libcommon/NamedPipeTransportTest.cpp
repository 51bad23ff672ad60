// The named-pipe transports against real pipes: a server here and clients in a second process,
// and raw pipe ends that send what a well-behaved peer never would.
//
// The client numbers come from one process-wide counter: the first test below starts this
// process's first clients, so they must be 5 and 6.

#include <libcommon/NamedPipeClient.h>
#include <libcommon/NamedPipeServer.h>

#include "PeerProcess.h"
#include "TransportTestUtil.h"

#include <DialogWatcher.h>
#include <PipeMessage.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

std::string PipePath(const std::string& name)
{
    return "\\\\.\\pipe\\" + name;
}

// A raw end of a pipe with blocking I/O, whole messages at a time.
class RawPipeEnd {
public:
    RawPipeEnd() = default;
    ~RawPipeEnd()
    {
        if (m_pipe != INVALID_HANDLE_VALUE)
            CloseHandle(m_pipe);
    }
    RawPipeEnd(const RawPipeEnd&) = delete;
    RawPipeEnd& operator=(const RawPipeEnd&) = delete;

    HANDLE Handle() const { return m_pipe; }
    bool IsOpen() const { return m_pipe != INVALID_HANDLE_VALUE; }
    bool Write(const std::vector<uint8_t>& bytes)
    {
        DWORD written = 0;
        return WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    }
    // One whole message (empty on failure).
    std::vector<uint8_t> Read() { return ReadWholePipeMessage(m_pipe); }

protected:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

// A raw client end of a server's pipe, in message mode.
class RawPipeClient : public RawPipeEnd {
public:
    explicit RawPipeClient(const std::string& name)
    {
        // The server may not have made its first instance yet.
        WaitUntil([&] {
            m_pipe = CreateFileA(PipePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            return m_pipe != INVALID_HANDLE_VALUE;
        }, 2000, 20);
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (m_pipe != INVALID_HANDLE_VALUE)
            SetNamedPipeHandleState(m_pipe, &mode, nullptr, nullptr);
    }
};

TEST(NamedPipeTransport, TwoProcesses_WelcomeNumbersFiveAndSixAndRouting)
{
    std::string name = UniqueName("Pipe");
    TestConfig config({{"ConnectionID", name}});
    auto server = MakeConnection("NamedPipeServer");
    ASSERT_TRUE(server);
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    EXPECT_EQ(std::string(static_cast<NamedPipeServer*>(server.get())->PipeName().c_str()), PipePath(name));

    PeerProcess first, second;
    ASSERT_NO_FATAL_FAILURE(CheckWelcomesAndRouting(server.get(), log, "client NamedPipe " + name, first, second));

    EXPECT_EQ(SendWords(server.get(), 102, 5, {}), 1);
    EXPECT_EQ(SendWords(server.get(), 102, 6, {}), 1);
    EXPECT_EQ(first.Wait(10000), 0u);
    EXPECT_EQ(second.Wait(10000), 0u);
    server->Close();
}

TEST(NamedPipeTransport, SendToUnknownClientReportsRoutingError)
{
    TestConfig config({{"ConnectionID", UniqueName("Pipe")}});
    auto server = MakeConnection("NamedPipeServer");
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    DialogWatcher watcher;
    EXPECT_EQ(SendWords(server.get(), 100, 9999, {1}), 0);
    const std::vector<DialogWatcher::Seen> seen = watcher.WaitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].windowClass, "ASSERTWin");
    EXPECT_NE(seen[0].text.find("Could not find correct route"), std::string::npos) << seen[0].text;
    server->Close();
}

TEST(NamedPipeTransport, ServerDropsMalformedMessagesAndKeepsTheClient)
{
    std::string name = UniqueName("Pipe");
    TestConfig config({{"ConnectionID", name}});
    auto server = MakeConnection("NamedPipeServer");
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    RawPipeClient raw(name);
    ASSERT_TRUE(raw.IsOpen());
    std::vector<uint8_t> welcome = raw.Read();
    ASSERT_EQ(welcome.size(), 32u);
    EXPECT_EQ(LoadLE32(&welcome[16]), 1u);
    uint32_t number = LoadLE32(&welcome[8]);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortOne(20, 0);
    StoreLE32(shortOne.data(), kPacketVersion);
    StoreLE32(shortOne.data() + 4, 20);
    const Case cases[] = {
        {"shorter than a header", shortOne},
        {"length word larger than the message", RawPacket(300, number, {1, 2}, 64)},
        {"length word smaller than the message", RawPacket(300, number, {1, 2, 3, 4}, 36)},
        {"larger than the read buffer", RawPacketOfSize(300, 20000)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(raw.Write(c.bytes)) << c.what;
        ASSERT_TRUE(raw.Write(RawPacket(301, number, {7}))) << c.what;
        ASSERT_TRUE(log.WaitFor(301, &c - cases + 1)) << c.what;
        EXPECT_TRUE(log.OfType(300).empty()) << c.what;
    }
    EXPECT_EQ(log.Packets().size(), 4u);

    // Still connected both ways.
    EXPECT_EQ(SendWords(server.get(), 302, number, {9}), 1);
    std::vector<uint8_t> back = raw.Read();
    ASSERT_EQ(back.size(), 36u);
    EXPECT_EQ(LoadLE32(&back[16]), 302u);

    // Close ends the read thread of a client that is still connected, then the object goes.
    DWORD start = GetTickCount();
    server->Close();
    server.reset();
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_TRUE(raw.Read().empty()) << "the server end of the pipe must be closed";
}

TEST(NamedPipeTransport, ClientsRacingForInstancesAreAllWelcomed)
{
    // Clients that wait for the next instance often connect before the server's ConnectNamedPipe
    // call, which then reports ERROR_PIPE_CONNECTED: those clients must be served too.
    std::string name = UniqueName("Pipe");
    TestConfig config({{"ConnectionID", name}});
    auto server = MakeConnection("NamedPipeServer");
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 10;
    std::atomic<int> welcomed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                HANDLE pipe = INVALID_HANDLE_VALUE;
                for (int tries = 0; tries < 500 && pipe == INVALID_HANDLE_VALUE; ++tries) {
                    pipe = CreateFileA(PipePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                    if (pipe == INVALID_HANDLE_VALUE && !WaitNamedPipeA(PipePath(name).c_str(), 100))
                        Sleep(1);
                }
                if (pipe == INVALID_HANDLE_VALUE)
                    continue;
                uint8_t buffer[64];
                DWORD got = 0;
                if (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got == 32 && LoadLE32(buffer + 16) == 1)
                    ++welcomed;
                CloseHandle(pipe);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(welcomed.load(), kThreads * kPerThread);
    server->Close();
}

// A raw server instance of the pipe for a NamedPipeClient to connect to.
class RawPipeServer : public RawPipeEnd {
public:
    explicit RawPipeServer(const std::string& name)
    {
        m_pipe = CreateNamedPipeA(PipePath(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                  1, 65536, 65536, 0, nullptr);
    }
};

TEST(NamedPipeTransport, ClientDropsMalformedMessagesAndKeepsTheServer)
{
    std::string name = UniqueName("Pipe");
    RawPipeServer raw(name);
    ASSERT_NE(raw.Handle(), INVALID_HANDLE_VALUE);
    std::thread accept([&] { ConnectNamedPipe(raw.Handle(), nullptr); });
    TestConfig config({{"ConnectionID", name}});
    auto client = MakeConnection("NamedPipeClient");
    ReceiveLog log;
    ASSERT_EQ(client->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    accept.join();

    std::vector<uint8_t> shortOne(12, 0);
    const std::vector<uint8_t> bad[] = {
        shortOne,
        RawPacket(300, 5, {1, 2}, 64),
        RawPacketOfSize(300, 20000),
        RawPacket(300, 5, {1}, 1000000),
    };
    for (const std::vector<uint8_t>& bytes : bad) {
        ASSERT_TRUE(raw.Write(bytes));
        ASSERT_TRUE(raw.Write(RawPacket(301, 5, {7})));
    }
    ASSERT_TRUE(log.WaitFor(301, 4));
    EXPECT_TRUE(log.OfType(300).empty());
    EXPECT_EQ(log.Packets().size(), 4u);

    // A packet of another version reaches the owner as a null packet.
    ASSERT_TRUE(raw.Write([] {
        std::vector<uint8_t> old = RawPacket(303, 5, {});
        StoreLE32(old.data(), 3);
        return old;
    }()));
    EXPECT_TRUE(WaitUntil([&] { return log.NullPackets() > 0; }, 5000));
    EXPECT_EQ(log.NullPackets(), 1);
    EXPECT_EQ(client->PeerVersion(), 3u);

    // The client still sends; Send returns once the write is done.
    EXPECT_EQ(SendWords(client.get(), 304, 5, {1, 2, 3}), 1);
    std::vector<uint8_t> sent = raw.Read();
    ASSERT_EQ(sent.size(), 44u);
    EXPECT_EQ(LoadLE32(&sent[16]), 304u);
    client->Close();
}

TEST(NamedPipeTransport, ClientWithoutServerAndClientThatDoesNotReceive)
{
    std::string name = UniqueName("Pipe");
    TestConfig config({{"ConnectionID", name}});
    {
        auto client = MakeConnection("NamedPipeClient");
        ReceiveLog log;
        EXPECT_EQ(client->Init(config.Get(), ReceiveLog::Callback, &log, 3), 0);
        EXPECT_FALSE(client->IsActive());
        EXPECT_EQ(SendWords(client.get(), 100, 0, {}), 0);
    }

    // Mode 0: no read thread; the welcome stays unread and Close returns at once.
    auto server = MakeConnection("NamedPipeServer");
    ReceiveLog serverLog;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &serverLog, 3), 1);
    auto client = MakeConnection("NamedPipeClient");
    ReceiveLog log;
    // The server's first instance may not be made yet.
    ASSERT_TRUE(WaitUntil([&] { return client->Init(config.Get(), ReceiveLog::Callback, &log, 0) == 1; }, 2000, 20));
    EXPECT_EQ(SendWords(client.get(), 305, 0, {}), 1);
    ASSERT_TRUE(serverLog.WaitFor(305, 1));
    Sleep(200); // a span in which the welcome would reach a client that receives
    EXPECT_TRUE(log.Packets().empty());
    DWORD start = GetTickCount();
    client->Close();
    EXPECT_LT(GetTickCount() - start, 1000u);
    server->Close();
}

} // namespace
