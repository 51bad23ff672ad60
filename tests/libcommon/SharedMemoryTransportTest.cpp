// The shared-memory transports: a server here and clients in a second process, and raw blocks
// that write what a well-behaved peer never would.

#include <libcommon/SharedMemoryClient.h>
#include <libcommon/SharedMemoryServer.h>

#include "PeerProcess.h"
#include "TransportTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string BlockName(const std::string& name, uint32_t number)
{
    return name + "_" + std::to_string(number);
}

// Writes each bad record into the block, each followed by a good one (type 301, [7]) that must
// still arrive.
void WriteEachBeforeAGoodRecord(SharedMemory& block, const std::vector<std::vector<uint8_t>>& bad, uint32_t clientNumber)
{
    const std::vector<uint8_t> good = RawPacket(301, clientNumber, {7});
    for (const std::vector<uint8_t>& bytes : bad) {
        ASSERT_EQ(block.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 1000), 1);
        ASSERT_EQ(block.Write(good.data(), static_cast<uint32_t>(good.size()), 1000), 1);
    }
}

TEST(SharedMemoryTransport, TwoProcesses_WelcomeNumbersFiveAndSixAndRouting)
{
    std::string name = UniqueName("Shm");
    TestConfig config({{"ConnectionID", name}});
    auto server = MakeConnection("SharedMemoryServer");
    ASSERT_TRUE(server);
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);

    PeerProcess first, second;
    ASSERT_NO_FATAL_FAILURE(CheckWelcomesAndRouting(server.get(), log, "client SharedMemory " + name, first, second));
    // Control packets (the peers' hellos) stay inside the transport.
    EXPECT_TRUE(log.OfType(2).empty());
    EXPECT_EQ(SendWords(server.get(), 100, 7, {1}), 0) << "no client 7: dropped";

    // Each peer says goodbye as it closes; the server then drops its block.
    EXPECT_EQ(SendWords(server.get(), 102, 5, {}), 1);
    EXPECT_EQ(first.Wait(10000), 0u);
    EXPECT_TRUE(WaitUntil([&] { return SendWords(server.get(), 100, 5, {1}) == 0; }, 2000, 20))
        << "client 5 said goodbye";
    EXPECT_EQ(SendWords(server.get(), 102, 6, {}), 1);
    EXPECT_EQ(second.Wait(10000), 0u);
    EXPECT_EQ(log.OfType(3).size(), 0u);
    server->Close();
}

TEST(SharedMemoryTransport, ClientWithoutServerFailsAndLeavesNoMapping)
{
    std::string name = UniqueName("Shm");
    TestConfig config({{"ConnectionID", name}});
    auto client = MakeConnection("SharedMemoryClient");
    ReceiveLog log;
    EXPECT_EQ(client->Init(config.Get(), ReceiveLog::Callback, &log, 3), 0);
    EXPECT_FALSE(client->IsActive());
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, BlockName(name, 5).c_str()), nullptr);
}

TEST(SharedMemoryTransport, ServerDropsMalformedRecordsAndKeepsWorking)
{
    std::string name = UniqueName("Shm");
    TestConfig config({{"ConnectionID", name}});
    auto server = MakeConnection("SharedMemoryServer");
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);

    // A writer into the server's block that does not play by the rules.
    SharedMemory block;
    ASSERT_TRUE(block.Open(name.c_str(), 1));
    ASSERT_FALSE(block.Created());
    EXPECT_EQ(*block.Word(0), 4);
    std::vector<uint8_t> shortOne(16, 0);
    StoreLE32(shortOne.data(), kPacketVersion);
    StoreLE32(shortOne.data() + 4, 16);
    ASSERT_NO_FATAL_FAILURE(WriteEachBeforeAGoodRecord(block, {
        shortOne,
        RawPacket(300, 0, {1, 2}, 64),        // claims more than the record holds
        RawPacket(300, 0, {1, 2, 3}, 0x7FFFFFF0),
        RawPacket(300, 0, {1, 2, 3, 4}, 36),  // claims less
        RawPacket(2, 77, {}, 64),             // a hello that lies about its length
    }, 0));
    // A record over the slot's limit is refused by the writer already.
    std::vector<uint8_t> oversize = RawPacketOfSize(300, 16384);
    EXPECT_EQ(block.Write(oversize.data(), static_cast<uint32_t>(oversize.size()), 0), 0);

    ASSERT_TRUE(log.WaitFor(301, 5));
    EXPECT_TRUE(log.OfType(300).empty());
    EXPECT_EQ(log.Packets().size(), 5u);
    server->Close();
}

TEST(SharedMemoryTransport, ClientDropsMalformedRecordsAndKeepsWorking)
{
    std::string name = UniqueName("Shm");
    // A raw server: its block exists and its client counter starts at 4.
    SharedMemory serverBlock;
    ASSERT_TRUE(serverBlock.Open(name.c_str(), 1));
    InterlockedExchange(serverBlock.Word(0), 4);
    TestConfig config({{"ConnectionID", name}});
    auto client = MakeConnection("SharedMemoryClient");
    ReceiveLog log;
    ASSERT_EQ(client->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);
    EXPECT_EQ(static_cast<SharedMemoryClient*>(client.get())->ClientNumber(), 5u);

    // Its hello: type 2 with its number in header word 2.
    uint8_t record[SharedMemory::kSlotBytes];
    ASSERT_EQ(serverBlock.Read(record, sizeof record), 32);
    EXPECT_EQ(LoadLE32(record + 16), 2u);
    EXPECT_EQ(LoadLE32(record + 8), 5u);

    SharedMemory clientBlock;
    ASSERT_TRUE(clientBlock.Open(BlockName(name, 5).c_str(), 0));
    ASSERT_FALSE(clientBlock.Created());
    std::vector<uint8_t> shortOne(8, 0);
    ASSERT_NO_FATAL_FAILURE(WriteEachBeforeAGoodRecord(clientBlock, {
        shortOne,
        RawPacket(300, 5, {1, 2}, 64),
        RawPacket(300, 5, {1, 2, 3, 4}, 36),
    }, 5));
    ASSERT_TRUE(log.WaitFor(301, 3));
    EXPECT_TRUE(log.OfType(300).empty());
    EXPECT_EQ(log.Packets().size(), 3u);

    EXPECT_EQ(SendWords(client.get(), 302, 5, {9}), 1);
    ASSERT_EQ(serverBlock.Read(record, sizeof record), 36);
    EXPECT_EQ(LoadLE32(record + 16), 302u);

    // Close says goodbye.
    client->Close();
    ASSERT_EQ(serverBlock.Read(record, sizeof record), 32);
    EXPECT_EQ(LoadLE32(record + 16), 3u);
    EXPECT_EQ(LoadLE32(record + 8), 5u);
}

TEST(SharedMemoryTransport, SendToAFullClientRingDoesNotHoldTheServer)
{
    std::string name = UniqueName("Shm");
    TestConfig config({{"ConnectionID", name}});
    auto server = MakeConnection("SharedMemoryServer");
    ReceiveLog log;
    ASSERT_EQ(server->Init(config.Get(), ReceiveLog::Callback, &log, 3), 1);

    // Two raw clients that announce themselves like the real one; the first never reads.
    SharedMemory serverBlock;
    ASSERT_TRUE(serverBlock.Open(name.c_str(), 1));
    SharedMemory slow, quick;
    auto announce = [&](SharedMemory& own) {
        LONG number = InterlockedIncrement(serverBlock.Word(0));
        EXPECT_TRUE(own.Open(BlockName(name, number).c_str(), 0));
        std::vector<uint8_t> hello = RawPacket(2, static_cast<uint32_t>(number), {});
        EXPECT_EQ(serverBlock.Write(hello.data(), static_cast<uint32_t>(hello.size()), 1000), 1);
        return static_cast<uint32_t>(number);
    };
    uint32_t slowNumber = announce(slow);
    WaitUntil([&] { return slow.RecordsReady() != 0; }, 2000, 10);
    ASSERT_EQ(slow.RecordsReady(), 1) << "no welcome";
    for (int i = 1; i < 128; ++i)
        ASSERT_EQ(SendWords(server.get(), 400, slowNumber, {uint32_t(i)}), 1) << i;
    EXPECT_EQ(slow.SlotsInUse(), 128);

    std::atomic<int> result{-1};
    std::thread sender([&] { result = SendWords(server.get(), 400, slowNumber, {128}); });
    Sleep(200); // a span in which the send must go on waiting for room
    EXPECT_EQ(result.load(), -1) << "the send must wait for room";

    // Meanwhile the server still takes a hello and welcomes the other client.
    uint32_t quickNumber = announce(quick);
    WaitUntil([&] { return quick.RecordsReady() != 0; }, 2000, 10);
    EXPECT_EQ(quick.RecordsReady(), 1) << "the hello waited behind the blocked send";
    EXPECT_EQ(SendWords(server.get(), 401, quickNumber, {}), 1);

    // Once the slow client takes a record, the waiting send goes through.
    uint8_t record[SharedMemory::kSlotBytes];
    ASSERT_EQ(slow.Read(record, sizeof record), 32); // the welcome
    sender.join();
    EXPECT_EQ(result.load(), 1);
    server->Close();
}

} // namespace
