// The socket transports: the stream splitter on its own, then a server and a client over loopback
// TCP, and raw sockets that send what a well-behaved peer never would.

// Winsock first: windows.h would bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <libcommon/SocketClient.h>
#include <libcommon/SocketServer.h>
#include <libcommon/StreamSplitter.h>

#include "TransportTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// ---- The stream splitter ----

struct SplitRecord {
    std::vector<std::vector<uint8_t>> packets;
    static void Sink(const uint8_t* bytes, uint32_t size, void* context)
    {
        static_cast<SplitRecord*>(context)->packets.emplace_back(bytes, bytes + size);
    }
};

struct SplitCase {
    const char* what;
    std::vector<uint32_t> packetSizes;   // the stream: packets of these sizes, types 1, 2, ...
    std::vector<uint32_t> reads;         // the stream cut into reads of these sizes
    std::vector<size_t> deliveredAfter;  // packets delivered after each read
    std::vector<uint32_t> carriedAfter;  // bytes kept after each read
    bool malformed;                      // the last read must be refused
};

std::vector<uint8_t> Stream(const std::vector<uint32_t>& sizes)
{
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::vector<uint8_t> packet(sizes[i], static_cast<uint8_t>(i + 1));
        if (sizes[i] >= 8) {
            StoreLE32(packet.data(), kPacketVersion);
            StoreLE32(packet.data() + 4, sizes[i]);
        }
        if (sizes[i] >= 20)
            StoreLE32(packet.data() + 16, static_cast<uint32_t>(i + 1));
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

TEST(StreamSplitter, SplitsReadsIntoPackets)
{
    const SplitCase cases[] = {
        {"one packet in one read", {40}, {40}, {1}, {0}, false},
        {"two packets in one read, in order", {40, 36}, {76}, {2}, {0}, false},
        {"split over two reads", {100}, {60, 40}, {0, 1}, {60, 0}, false},
        {"split over three reads", {100}, {3, 50, 47}, {0, 0, 1}, {3, 53, 0}, false},
        {"a read ending 5 bytes into the second packet", {40, 40}, {45, 35}, {1, 2}, {5, 0}, false},
        {"header cut before the length word", {40}, {6, 34}, {0, 1}, {6, 0}, false},
        {"a 20000-byte packet over two full reads", {20000, 32}, {16384, 3648}, {0, 2}, {16384, 0}, false},
        {"a packet as large as the carry-over area", {32768}, {16384, 16384}, {0, 1}, {16384, 0}, false},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StreamSplitter> splitter(new StreamSplitter());
        SplitRecord record;
        std::vector<uint8_t> stream = Stream(c.packetSizes);
        size_t pos = 0;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            ASSERT_LE(c.reads[i], splitter->ReadSize());
            memcpy(splitter->ReadBuffer(), stream.data() + pos, c.reads[i]);
            pos += c.reads[i];
            EXPECT_TRUE(splitter->Process(c.reads[i], SplitRecord::Sink, &record));
            EXPECT_EQ(record.packets.size(), c.deliveredAfter[i]) << "read " << i;
            EXPECT_EQ(splitter->Carried(), c.carriedAfter[i]) << "read " << i;
            // The next read never asks for more than the carry-over area has room for.
            EXPECT_EQ(splitter->ReadSize(), std::min<uint32_t>(StreamSplitter::kReadBytes,
                                                               StreamSplitter::kCarryBytes - splitter->Carried()));
        }
        // Every packet arrived whole and in order.
        ASSERT_EQ(record.packets.size(), c.packetSizes.size());
        size_t offset = 0;
        for (size_t i = 0; i < record.packets.size(); ++i) {
            EXPECT_EQ(record.packets[i], std::vector<uint8_t>(stream.begin() + offset, stream.begin() + offset + c.packetSizes[i]));
            offset += c.packetSizes[i];
        }
    }
}

TEST(StreamSplitter, RefusesLengthWordsNoPacketCanHave)
{
    struct Case {
        const char* what;
        uint32_t lengthWord;
        uint32_t goodBefore; // bytes of a good packet in front of the bad one (0: none)
    } const cases[] = {
        {"zero", 0, 0},
        {"below the header", 31, 0},
        {"above the carry-over area", 32769, 0},
        {"huge", 0xFFFFFFFF, 0},
        {"behind a good packet", 8, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StreamSplitter> splitter(new StreamSplitter());
        SplitRecord record;
        std::vector<uint8_t> stream;
        if (c.goodBefore)
            stream = Stream({c.goodBefore});
        std::vector<uint8_t> bad(40, 0);
        StoreLE32(bad.data() + 4, c.lengthWord);
        stream.insert(stream.end(), bad.begin(), bad.end());
        memcpy(splitter->ReadBuffer(), stream.data(), stream.size());
        EXPECT_FALSE(splitter->Process(static_cast<uint32_t>(stream.size()), SplitRecord::Sink, &record));
        EXPECT_EQ(record.packets.size(), c.goodBefore ? 1u : 0u);
        EXPECT_EQ(splitter->Carried(), 0u);
    }
}

// ---- Sockets ----

class Winsock : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

// A TCP socket bound to a loopback port the system chose; INVALID_SOCKET when it cannot be bound.
SOCKET BoundLoopbackSocket(uint16_t* port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof a;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (s != INVALID_SOCKET)
            closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(a.sin_port);
    return s;
}

// A plain blocking TCP socket.
class RawSocket {
public:
    RawSocket() : m_socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    explicit RawSocket(SOCKET s) : m_socket(s) {}
    ~RawSocket()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }
    SOCKET Get() const { return m_socket; }
    bool Connect(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool Send(const std::vector<uint8_t>& bytes)
    {
        return send(m_socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0) == int(bytes.size());
    }
    // Exactly count bytes (fewer when the stream ends or 5 s pass).
    std::vector<uint8_t> Receive(size_t count)
    {
        DWORD timeout = 5000;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        std::vector<uint8_t> bytes(count);
        size_t got = 0;
        while (got < count) {
            int n = recv(m_socket, reinterpret_cast<char*>(bytes.data() + got), static_cast<int>(count - got), 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    // True when the peer closed the stream within 5 s.
    bool PeerClosed()
    {
        DWORD timeout = 5000;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        char c;
        return recv(m_socket, &c, 1, 0) <= 0 && WSAGetLastError() != WSAETIMEDOUT;
    }

private:
    SOCKET m_socket;
};

using SocketTransport = Winsock;

TEST_F(SocketTransport, LoopbackEcho)
{
    TestConfig serverConfig({{"ConnectionID", "VEKWIN"}, {"SocketPort", "0"}});
    auto server = MakeConnection("SocketServer");
    ASSERT_TRUE(server);
    ReceiveLog serverLog;
    Connection* serverRaw = server.get();
    serverLog.SetReply([serverRaw](Packet* packet) {
        // Echo: the same words back to the client that wrote its number into word 2.
        Packet* echo = serverRaw->NewPacket(packet->Type() + 1, packet->WordCount() - kPacketHeaderWords);
        for (uint32_t i = kPacketHeaderWords; i < packet->WordCount(); ++i)
            echo->AddWord(packet->Word(i));
        echo->SetClientNumber(packet->ClientNumber());
        serverRaw->SendPacket(echo);
    });
    ASSERT_EQ(server->Init(serverConfig.Get(), ReceiveLog::Callback, &serverLog, 3), 1);
    uint16_t port = static_cast<SocketServer*>(server.get())->Port();
    ASSERT_NE(port, 0);

    TestConfig clientConfig({{"ConnectionID", "VEKWIN"}, {"SocketPort", std::to_string(port)}, {"SocketServer", "127.0.0.1"}});
    auto client = MakeConnection("SocketClient");
    ReceiveLog clientLog;
    ASSERT_EQ(client->Init(clientConfig.Get(), ReceiveLog::Callback, &clientLog, 3), 1);
    ASSERT_TRUE(clientLog.WaitFor(1, 1)) << "no welcome";
    uint32_t number = clientLog.OfType(1)[0].clientNumber;
    EXPECT_GE(number, 5u);
    EXPECT_EQ(clientLog.OfType(1)[0].size, 32u);

    // Many packets at once, small and large: TCP cuts and joins them as it likes.
    constexpr uint32_t kCount = 60;
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t words = (i % 3 == 0) ? 4000 : i; // 16032-byte packets among small ones
        Packet* packet = client->NewPacket(100, words);
        for (uint32_t w = 0; w < words; ++w)
            packet->AddWord(i * 100000 + w);
        packet->SetClientNumber(number);
        ASSERT_EQ(client->SendPacket(packet), 1);
    }
    ASSERT_TRUE(clientLog.WaitFor(101, kCount, 20000));
    std::vector<ReceivedPacket> echoes = clientLog.OfType(101);
    for (uint32_t i = 0; i < kCount; ++i) {
        uint32_t words = (i % 3 == 0) ? 4000 : i;
        ASSERT_EQ(echoes[i].payload.size(), words) << i;
        for (uint32_t w = 0; w < words; ++w)
            ASSERT_EQ(echoes[i].payload[w], i * 100000 + w) << i;
    }

    client->Close();
    server->Close();
}

TEST_F(SocketTransport, ServerAddressResolution)
{
    struct Case {
        const char* server;
        bool ok;
        uint32_t address; // network order as in_addr.s_addr
    } const cases[] = {
        {"127.0.0.1", true, htonl(0x7F000001)},
        // A literal needs no name service: no reverse lookup that could fail.
        {"192.0.2.1", true, htonl(0xC0000201)},
        {"localhost", true, htonl(0x7F000001)},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        uint32_t address = 0;
        EXPECT_EQ(SocketClient::ResolveServer(c.server, &address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address, c.address);
        }
    }
}

// The local address a TCP listener on the port uses, or 0xFFFFFFFF when none listens there.
uint32_t ListenerAddress(uint16_t port)
{
    ULONG size = 0;
    GetTcpTable(nullptr, &size, FALSE);
    std::vector<uint8_t> buffer(size + 4096);
    size = static_cast<ULONG>(buffer.size());
    MIB_TCPTABLE* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
    if (GetTcpTable(table, &size, FALSE) != NO_ERROR)
        return 0xFFFFFFFF;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW& row = table->table[i];
        if (row.dwState == MIB_TCP_STATE_LISTEN && ntohs(static_cast<u_short>(row.dwLocalPort)) == port)
            return row.dwLocalAddr;
    }
    return 0xFFFFFFFF;
}

TEST_F(SocketTransport, ServerListensOnLoopbackUnlessConfigured)
{
    struct Case {
        const char* listen;
        uint32_t expected;
    } const cases[] = {
        {"", htonl(INADDR_LOOPBACK)},
        {"server.example", htonl(INADDR_LOOPBACK)}, // a name is no address to listen on
        {"0.0.0.0", htonl(INADDR_ANY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        TestConfig config({{"ConnectionID", "VEKWIN"}, {"SocketPort", "0"}, {"SocketServer", c.listen}});
        auto server = MakeConnection("SocketServer");
        ReceiveLog log;
        ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
        uint16_t port = static_cast<SocketServer*>(server.get())->Port();
        EXPECT_EQ(ListenerAddress(port), c.expected);
        server->Close();
    }
}

TEST_F(SocketTransport, ServerDropsMalformedInput)
{
    TestConfig config({{"ConnectionID", "VEKWIN"}, {"SocketPort", "0"}});
    auto server = MakeConnection("SocketServer");
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    uint16_t port = static_cast<SocketServer*>(server.get())->Port();

    RawSocket raw;
    ASSERT_TRUE(raw.Connect(port));
    std::vector<uint8_t> welcome = raw.Receive(32);
    ASSERT_EQ(welcome.size(), 32u);
    uint32_t number = LoadLE32(&welcome[8]);

    // Longer than any packet a receiver takes, but a length the stream can carry: that packet is
    // dropped and the next one still arrives.
    ASSERT_TRUE(raw.Send(RawPacketOfSize(300, 20000)));
    ASSERT_TRUE(raw.Send(RawPacket(301, number, {7})));
    ASSERT_TRUE(log.WaitFor(301, 1));
    EXPECT_TRUE(log.OfType(300).empty());
    EXPECT_EQ(SendWords(server.get(), 302, number, {}), 1);
    EXPECT_EQ(raw.Receive(32).size(), 32u);

    // A length word below the header: the stream cannot be trusted any more, the server drops
    // this client and serves others.
    ASSERT_TRUE(raw.Send(RawPacket(300, number, {1}, 16)));
    EXPECT_TRUE(raw.PeerClosed());
    EXPECT_TRUE(WaitUntil([&] { return SendWords(server.get(), 302, number, {}) == 0; }, 1000, 10))
        << "the dropped client left the table";

    RawSocket other;
    ASSERT_TRUE(other.Connect(port));
    std::vector<uint8_t> again = other.Receive(32);
    ASSERT_EQ(again.size(), 32u);
    ASSERT_TRUE(other.Send(RawPacket(303, LoadLE32(&again[8]), {})));
    EXPECT_TRUE(log.WaitFor(303, 1));
    EXPECT_TRUE(log.OfType(300).empty());
    server->Close();
}

TEST_F(SocketTransport, ClientDropsMalformedInput)
{
    uint16_t port = 0;
    SOCKET listener = BoundLoopbackSocket(&port);
    ASSERT_NE(listener, INVALID_SOCKET);
    RawSocket listening(listener);
    ASSERT_EQ(listen(listener, 1), 0);

    TestConfig config({{"ConnectionID", "VEKWIN"}, {"SocketPort", std::to_string(port)}, {"SocketServer", "localhost"}});
    auto client = MakeConnection("SocketClient");
    ReceiveLog log;
    ASSERT_EQ(client->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    RawSocket raw(accept(listener, nullptr, nullptr));
    ASSERT_NE(raw.Get(), INVALID_SOCKET);

    // Packets longer than any receiver takes are dropped; the good ones after them arrive.
    std::vector<uint8_t> stream;
    auto append = [&stream](const std::vector<uint8_t>& bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); };
    append(RawPacketOfSize(300, 20000));
    append(RawPacket(301, 5, {1}));
    append(RawPacketOfSize(300, 16388));
    append(RawPacket(301, 5, {2}));
    ASSERT_TRUE(raw.Send(stream));
    ASSERT_TRUE(log.WaitFor(301, 2));
    EXPECT_TRUE(log.OfType(300).empty());
    EXPECT_EQ(SendWords(client.get(), 302, 5, {}), 1);
    EXPECT_EQ(raw.Receive(32).size(), 32u);

    // A length word above the carry-over area: the client gives up the stream.
    ASSERT_TRUE(raw.Send(RawPacket(300, 5, {1}, 40000)));
    EXPECT_TRUE(raw.PeerClosed());
    EXPECT_TRUE(log.OfType(300).empty());
    client->Close();
}

TEST_F(SocketTransport, ClientWithoutServer)
{
    // A port nobody listens on: bind one and close it again.
    uint16_t port = 0;
    SOCKET s = BoundLoopbackSocket(&port);
    ASSERT_NE(s, INVALID_SOCKET);
    closesocket(s);

    TestConfig config({{"ConnectionID", "VEKWIN"}, {"SocketPort", std::to_string(port)}, {"SocketServer", "127.0.0.1"}});
    auto client = MakeConnection("SocketClient");
    ReceiveLog log;
    EXPECT_EQ(client->Init(config.Get(), ReceiveLog::Callback, &log, 3), 0);
    EXPECT_FALSE(client->IsActive());
}

} // namespace
