#pragma once
// Helpers of the transport tests: a configuration, a thread-safe record of what a connection's
// owner received, raw packet bytes, the two-peer check every server transport passes, and a
// watcher that answers "DEBUG ASSERTION" windows.

#include <libcommon/Config.h>
#include <libcommon/Connection.h>
#include <libcommon/Factory.h>
#include <libcommon/Packet.h>
#include <libcommon/PacketHeader.h>

#include "PeerProcess.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "WaitUntil.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A connection of the factory class that speaks the current packet version.
inline std::unique_ptr<Connection> MakeConnection(const char* className)
{
    Connection* connection = Factory::Create<Connection>(className);
    if (connection)
        connection->SetPacketVersion(kPacketVersion);
    return std::unique_ptr<Connection>(connection);
}

// A FileConfig holding the given values; the holder keeps the one reference.
class TestConfig {
public:
    explicit TestConfig(std::initializer_list<std::pair<const char*, std::string>> values)
    {
        m_config = Factory::Create<Config>("FileConfig");
        if (m_config) {
            m_config->AddRef();
            for (const auto& v : values)
                m_config->SetString(v.first, v.second.c_str());
        }
    }
    ~TestConfig()
    {
        if (m_config)
            m_config->Release();
    }
    TestConfig(const TestConfig&) = delete;
    TestConfig& operator=(const TestConfig&) = delete;
    Config* Get() const { return m_config; }

private:
    Config* m_config = nullptr;
};

struct ReceivedPacket {
    uint32_t type;
    uint32_t clientNumber;
    uint32_t size;
    std::vector<uint32_t> payload;
};

// The owner's callback side: records every packet (null packets count separately).
class ReceiveLog {
public:
    static void Callback(Packet* packet, void* userData)
    {
        ReceiveLog* log = static_cast<ReceiveLog*>(userData);
        std::lock_guard<std::mutex> lock(log->m_mutex);
        if (!packet) {
            ++log->m_nullPackets;
            return;
        }
        ReceivedPacket r{packet->Type(), packet->ClientNumber(), packet->Size(), {}};
        for (uint32_t i = kPacketHeaderWords; i < packet->WordCount(); ++i)
            r.payload.push_back(packet->Word(i));
        log->m_packets.push_back(r);
        if (log->m_reply)
            log->m_reply(packet);
    }

    std::vector<ReceivedPacket> Packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }
    std::vector<ReceivedPacket> OfType(uint32_t type)
    {
        std::vector<ReceivedPacket> out;
        for (const ReceivedPacket& p : Packets())
            if (p.type == type)
                out.push_back(p);
        return out;
    }
    // Waits until at least count packets of the type arrived; false on time-out.
    bool WaitFor(uint32_t type, size_t count, DWORD timeoutMs = 10000)
    {
        return WaitUntil([&] { return OfType(type).size() >= count; }, timeoutMs);
    }
    int NullPackets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nullPackets;
    }
    // Runs on the receiving thread for every packet, under the log's lock.
    void SetReply(std::function<void(Packet*)> reply) { m_reply = std::move(reply); }

private:
    std::mutex m_mutex;
    std::vector<ReceivedPacket> m_packets;
    int m_nullPackets = 0;
    std::function<void(Packet*)> m_reply;
};

// Raw bytes of a packet: version 4, the given length word (default: the real size), client
// number, type, payload words.
inline std::vector<uint8_t> RawPacket(uint32_t type, uint32_t clientNumber, std::vector<uint32_t> payload,
                                      int64_t lengthWord = -1)
{
    std::vector<uint8_t> bytes((kPacketHeaderWords + payload.size()) * 4);
    PacketHeader header;
    header.version = kPacketVersion;
    header.length = lengthWord < 0 ? static_cast<uint32_t>(bytes.size()) : static_cast<uint32_t>(lengthWord);
    header.clientNumber = clientNumber;
    header.type = type;
    EncodePacketHeader(header, bytes.data());
    for (size_t i = 0; i < payload.size(); ++i)
        StoreLE32(bytes.data() + kPacketHeaderBytes + 4 * i, payload[i]);
    return bytes;
}

// A packet of exactly size bytes (a multiple of 4) with a truthful length word.
inline std::vector<uint8_t> RawPacketOfSize(uint32_t type, uint32_t size)
{
    return RawPacket(type, 0, std::vector<uint32_t>((size - kPacketHeaderBytes) / 4, 0xABABABAB));
}

// Sends a packet of the type with the words; the client number goes into header word 2.
inline int SendWords(Connection* connection, uint32_t type, uint32_t clientNumber, std::initializer_list<uint32_t> words)
{
    Packet* packet = connection->NewPacketWithValues(type, words);
    if (!packet)
        return 0;
    packet->SetClientNumber(clientNumber);
    return connection->SendPacket(packet);
}

// Starts two peers ("client <transport> <name>", see TransportPeer.cpp) one after the other, so
// that their numbers are given in a known order, and checks what every server transport owes
// them: welcomes numbered 5 and 6 (the test's first clients in this process), then packets routed
// by header word 2. Call it through ASSERT_NO_FATAL_FAILURE.
inline void CheckWelcomesAndRouting(Connection* server, ReceiveLog& log, const std::string& peerArgs,
                                    PeerProcess& first, PeerProcess& second)
{
    ASSERT_TRUE(first.Start(peerArgs));
    ASSERT_TRUE(log.WaitFor(200, 1)) << "the first peer never answered its welcome";
    ASSERT_TRUE(second.Start(peerArgs));
    ASSERT_TRUE(log.WaitFor(200, 2)) << "the second peer never answered its welcome";
    std::vector<ReceivedPacket> hellos = log.OfType(200);
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[0].payload, std::vector<uint32_t>{5});
    EXPECT_EQ(hellos[1].payload, std::vector<uint32_t>{6});

    // Header word 2 chooses the client.
    EXPECT_EQ(SendWords(server, 100, 6, {77}), 1);
    ASSERT_TRUE(log.WaitFor(101, 1));
    EXPECT_EQ(SendWords(server, 100, 5, {55}), 1);
    ASSERT_TRUE(log.WaitFor(101, 2));
    Sleep(200); // a span in which nothing else may come
    std::vector<ReceivedPacket> pongs = log.OfType(101);
    ASSERT_EQ(pongs.size(), 2u);
    EXPECT_EQ(pongs[0].payload, (std::vector<uint32_t>{6, 77}));
    EXPECT_EQ(pongs[1].payload, (std::vector<uint32_t>{5, 55}));
}

