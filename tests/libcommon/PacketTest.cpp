// Packet wire format (header, string blocks, bounded reading and writing) and the connection base
// (sending, dropping, receipt checks), through a loopback transport.
#include <libcommon/Config.h>
#include <libcommon/Connection.h>
#include <libcommon/Factory.h>
#include <libcommon/Packet.h>
#include <libcommon/PacketHeader.h>
#include <libcommon/PacketReader.h>
#include <libcommon/PacketRef.h>
#include <libcommon/PacketWriter.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies Size() bytes from Data(), so each comparison covers the header as well as the payload.
std::vector<uint8_t> BytesOf(const Packet* packet)
{
    return std::vector<uint8_t>(packet->Data(), packet->Data() + packet->Size());
}

// A transport whose medium is a list: Send keeps the packet until the test completes it.
class LoopbackConnection : public Connection {
public:
    // Every call is counted, even a refused one; refusing stands for a failed write. An accepted
    // packet gets its own reference, so it outlives the sender's release until CompleteWrites.
    bool Send(Packet* packet) override
    {
        ++sendCalls;
        if (!acceptSends)
            return false;
        packet->AddRef();
        pending.push_back(packet);
        return true;
    }
    // The medium reports every pending write finished.
    void CompleteWrites()
    {
        for (Packet* packet : pending) {
            // Finish is what the completion tests count: it must leave the packet done and no
            // longer in flight.
            packet->Finish();
            // Drops the reference taken in Send.
            packet->Release();
        }
        // Clearing the list means a second call, as in TearDown, neither finishes nor releases a
        // packet twice.
        pending.clear();
    }
    // A received packet, as a transport hands it on.
    void Deliver(const std::vector<uint8_t>& bytes)
    {
        Packet* packet = Packet::Create();
        // On failure the assertion returns from Deliver before OnReceive, so a bad test input
        // never reaches the connection.
        ASSERT_TRUE(packet->InitFromBytes(bytes.data(), bytes.size()));
        // The connection base checks the packet here and decides whether and how the owner's
        // callback sees it.
        OnReceive(packet);
        // Drops the reference from Create; the callback has already copied the bytes it needs.
        packet->Release();
    }

    bool acceptSends = true;
    int sendCalls = 0;
    std::vector<Packet*> pending;
};

// Null deliveries are counted apart, because the base reports a packet of another version as a
// null packet.
struct Received {
    int calls = 0;
    int nullCalls = 0;
    std::vector<std::vector<uint8_t>> packets;
};

void OnPacket(Packet* packet, void* userData)
{
    Received* received = static_cast<Received*>(userData);
    ++received->calls;
    if (packet)
        received->packets.push_back(BytesOf(packet));
    else
        ++received->nullCalls;
}

// Global because the completion callback gets only the packet; SetUp resets it for each test.
int g_completions = 0;
void CountCompletion(Packet* packet)
{
    EXPECT_TRUE(packet->IsDone());
    EXPECT_FALSE(packet->IsInFlight());
    ++g_completions;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The config's ConnectionID becomes the connection's name, and the extra reference keeps
        // the config alive until TearDown.
        config = Factory::Create<Config>("FileConfig");
        ASSERT_NE(config, nullptr);
        config->AddRef();
        config->SetString("ConnectionID", "VEKWIN");
        // Set before Init so that outgoing packets and receipt checks use the current version.
        connection.SetPacketVersion(kPacketVersion);
        ASSERT_EQ(connection.Init(config, &OnPacket, &received, 3), 1);
        g_completions = 0;
    }
    void TearDown() override
    {
        // Finishes and releases whatever a test left pending before the config and the connection
        // go.
        connection.CompleteWrites();
        config->Release();
    }

    Config* config = nullptr;
    LoopbackConnection connection;
    Received received;
};

TEST(PacketFormat, HelloPacketOfNineWordsIsTheGoldenSixtyEightBytes)
{
    LoopbackConnection connection;
    connection.SetPacketVersion(kPacketVersion);
    // Nine words follow the 32-byte header: 32 + 9 × 4 = 68 bytes, or 17 words, and the packet is
    // sized to fit exactly.
    Packet* packet = connection.NewPacketWithValues(
        1037, {0x11223344u, 2u, 3u, 0xA1B2C3D4u, 5u, 20u, 0x100u, 4u, 1u});
    ASSERT_NE(packet, nullptr);
    PacketRef ref(packet);
    const uint8_t golden[68] = {
        0x04, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, // version 4, length 68
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // client number, reserved
        0x0D, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // type 1037, reserved
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved
        0x44, 0x33, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        0xD4, 0xC3, 0xB2, 0xA1, 0x05, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(BytesOf(packet), std::vector<uint8_t>(golden, golden + sizeof(golden)));
    EXPECT_EQ(packet->WordCount(), 17u);
    EXPECT_EQ(packet->Type(), 1037u);
    // All nine words were written: there is no room for a tenth.
    EXPECT_FALSE(packet->AddWord(10));
}

TEST(PacketFormat, StringBlocksHaveTheirSizesAndZeroFillInBothEncodings)
{
    struct Case {
        size_t length;
        size_t narrowBlock;
        size_t wideBlock;
    };
    // Each case gives the narrow and wide block sizes for a text length; for example, three
    // characters take an 8-byte narrow block and a 12-byte wide block.
    const Case cases[] = {{0, 4, 4}, {1, 4, 8}, {2, 4, 8}, {3, 8, 12}, {4, 8, 12}, {5, 8, 16}};
    const char* const narrow = "abcde";
    const wchar_t* const wide = L"\u00e9bcd\u4e2d"; // a character above 0xff travels as two bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(StringBlockBytes(c.length), c.narrowBlock);
        EXPECT_EQ(WideStringBlockBytes(c.length), c.wideBlock);

        // Each block is followed by a marker word, written into packets that fit exactly.
        const std::string text(narrow, c.length);
        const std::wstring wtext(wide, c.length);
        Packet* packet = Packet::Create();
        PacketRef ref(packet);
        // The payload is sized so the marker word fills the last slot exactly: with length 3 it is
        // (8 + 12) / 4 + 1 = 6 words.
        ASSERT_TRUE(packet->Init(4, 1, static_cast<uint32_t>((c.narrowBlock + c.wideBlock) / 4 + 1)));
        ASSERT_TRUE(packet->AddString(text.c_str()));
        ASSERT_TRUE(packet->AddWideString(wtext.c_str()));
        ASSERT_TRUE(packet->AddWord(0xFEEDF00Du));

        // Strings start right after the fixed header.
        const uint8_t* payload = packet->Data() + kPacketHeaderBytes;
        EXPECT_EQ(0, memcmp(payload, text.data(), c.length));
        for (size_t i = c.length; i < c.narrowBlock; ++i)
            EXPECT_EQ(payload[i], 0) << "narrow fill byte " << i;
        const uint8_t* wpayload = payload + c.narrowBlock;
        for (size_t i = 0; i < c.length; ++i) {
            // Each wide character is written as two bytes, low byte first.
            EXPECT_EQ(wpayload[2 * i], static_cast<uint8_t>(wtext[i]));
            EXPECT_EQ(wpayload[2 * i + 1], static_cast<uint8_t>(wtext[i] >> 8));
        }
        for (size_t i = 2 * c.length; i < c.wideBlock; ++i)
            EXPECT_EQ(wpayload[i], 0) << "wide fill byte " << i;
        EXPECT_EQ(LoadLE32(wpayload + c.wideBlock), 0xFEEDF00Du);

        // Readers find the same blocks.
        PacketReader reader = packet->Reader();
        std::string readText;
        std::u16string readWide;
        uint32_t marker = 0;
        ASSERT_TRUE(reader.ReadString(&readText));
        // After the narrow read the offset is the whole block, so the reader skips the fill bytes
        // itself.
        EXPECT_EQ(reader.Offset(), c.narrowBlock);
        ASSERT_TRUE(reader.ReadWideString(&readWide));
        ASSERT_TRUE(reader.ReadWord(&marker));
        EXPECT_EQ(readText, text);
        EXPECT_EQ(std::u16string(readWide.begin(), readWide.end()),
                  std::u16string(wtext.begin(), wtext.end()));
        EXPECT_EQ(marker, 0xFEEDF00Du);
        // Nothing is left after the marker, which proves the blocks and the sizing agree.
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(PacketFormat, WriterRefusesWhatDoesNotFitAndFillsOverOldBytes)
{
    uint8_t buffer[12];
    // The 0xAA fill shows which bytes were written, as text or as zero fill, and which a refused
    // write left alone.
    memset(buffer, 0xAA, sizeof(buffer));
    PacketWriter writer(buffer, sizeof(buffer));
    EXPECT_TRUE(writer.WriteString("ab", 2));     // 4 bytes: a b NUL NUL
    // Eight characters need a 12-byte block and only 8 bytes remain, so the whole item is refused.
    EXPECT_FALSE(writer.WriteString("abcdefgh", 8)); // a 12-byte block, 8 bytes left
    EXPECT_EQ(writer.Offset(), 4u);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[4], 0xAA) << "a refused item writes nothing";
    // Three bytes plus one fill byte take the offset from 4 to 8; the next word then fills the
    // last 4 bytes.
    EXPECT_TRUE(writer.WriteBytes("xyz", 3)); // 3 bytes and one fill byte
    EXPECT_EQ(buffer[7], 0);
    EXPECT_TRUE(writer.WriteWord(7));
    EXPECT_FALSE(writer.WriteWord(8));
    EXPECT_EQ(writer.Remaining(), 0u);

    Packet* packet = Packet::Create();
    PacketRef ref(packet);
    ASSERT_TRUE(packet->Init(4, 1, 1));
    // "abc" needs an 8-byte block, while the payload holds one 4-byte word.
    EXPECT_FALSE(packet->AddString("abc")) << "an 8-byte block in a one-word payload";
    EXPECT_TRUE(packet->AddWord(1)) << "the refused block left the cursor where it was";
    EXPECT_FALSE(packet->AddWord(2));
    // A 32-byte header and one word give 36.
    EXPECT_EQ(packet->Size(), 36u);
}

TEST(PacketFormat, ReaderFailsInsteadOfReadingPastTheEnd)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        int read; // 0 word, 1 narrow string, 2 wide string, 3 eight raw bytes
    };
    const Case cases[] = {
        {"word from three bytes", {1, 2, 3}, 0},
        {"narrow text without terminator", {'a', 'b', 'c', 'd'}, 1},
        {"narrow block cut short", {'a', 'b', 'c', 0}, 1}, // "abc" needs an 8-byte block
        {"empty payload, narrow", {}, 1},
        {"wide text without terminator", {'a', 0, 'b', 0}, 2},
        {"wide block cut short", {'a', 0, 0, 0, 0, 0}, 2}, // one character needs 8 bytes
        {"odd byte only, wide", {0}, 2},
        {"raw bytes past the end", {1, 2, 3, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reader covers only the payload bytes given, with no header.
        PacketReader reader(c.payload.data(), c.payload.size());
        uint32_t word = 0;
        std::string text;
        std::u16string wide;
        uint8_t raw[8];
        bool ok = true;
        switch (c.read) {
        case 0: ok = reader.ReadWord(&word); break;
        case 1: ok = reader.ReadString(&text); break;
        case 2: ok = reader.ReadWideString(&wide); break;
        default: ok = reader.ReadBytes(raw, sizeof(raw)); break;
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(reader.Ok());
        // A failed read leaves the offset at 0, so it consumes nothing.
        EXPECT_EQ(reader.Offset(), 0u);
        // The failure sticks: a later read that would fit fails too.
        EXPECT_FALSE(reader.Skip(0));
    }

    // A packet whose length word is larger than its bytes is read only as far as its bytes go.
    const uint8_t lying[36] = {4, 0, 0, 0, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    Packet* packet = Packet::Create();
    // InitFromBytes accepts the overstated length; the reader then stops at the real end: 36 − 32
    // = 4 payload bytes.
    ASSERT_TRUE(packet->InitFromBytes(lying, sizeof(lying)));
    PacketReader reader = packet->Reader();
    EXPECT_EQ(reader.Remaining(), 4u);
    // No PacketRef holds this packet, so it is released by hand.
    packet->Release();
}

TEST_F(ConnectionTest, NameIsTheConnectionId)
{
    // The name comes from the ConnectionID that SetUp stored in the config.
    EXPECT_STREQ(connection.Name().c_str(), "VEKWIN");
    EXPECT_TRUE(connection.IsActive());
}

TEST_F(ConnectionTest, SentPacketIsFinishedOnceWhenTheWriteCompletes)
{
    Packet* packet = connection.NewPacket(0, 0);
    packet->SetCompletion(&CountCompletion);
    // The extra reference lets the test inspect the packet after the connection has let go of it.
    packet->AddRef(); // the sender keeps it
    EXPECT_EQ(connection.SendPacket(packet), 1);
    // The packet stays in flight until the loopback finishes it.
    EXPECT_TRUE(packet->IsInFlight());
    EXPECT_EQ(g_completions, 0);
    connection.CompleteWrites();
    EXPECT_EQ(g_completions, 1);
    EXPECT_EQ(packet->AddRef(), 2) << "only the sender's reference is left";
    // These two releases drop the test's probing reference and the sender's own.
    packet->Release();
    packet->Release();
}

TEST_F(ConnectionTest, FailedWriteIsReportedReleasedOnceAndCompleted)
{
    connection.acceptSends = false;
    Packet* packet = connection.NewPacket(1024, 0);
    packet->SetCompletion(&CountCompletion);
    packet->AddRef();
    // A refused Send makes SendPacket return 0, and the packet is completed right away instead of
    // waiting for a write.
    EXPECT_EQ(connection.SendPacket(packet), 0);
    EXPECT_EQ(connection.sendCalls, 1);
    EXPECT_EQ(g_completions, 1);
    EXPECT_TRUE(packet->IsDone());
    EXPECT_EQ(packet->AddRef(), 2) << "neither leaked nor released twice";
    packet->Release();
    packet->Release();
}

TEST_F(ConnectionTest, SendAfterCloseIsDroppedAndCompleted)
{
    connection.Close();
    EXPECT_FALSE(connection.IsActive());
    Packet* packet = connection.NewPacket(1025, 0);
    packet->SetCompletion(&CountCompletion);
    packet->AddRef();
    EXPECT_EQ(connection.SendPacket(packet), 0);
    // After Close the packet never reaches the transport's Send, yet it is still completed once.
    EXPECT_EQ(connection.sendCalls, 0);
    EXPECT_EQ(g_completions, 1);
    EXPECT_EQ(packet->AddRef(), 2);
    packet->Release();
    packet->Release();
}

TEST_F(ConnectionTest, ForeignVersionReachesTheOwnerAsNullAndIsRemembered)
{
    Packet* packet = Packet::Create();
    PacketRef ref(packet);
    // Version 3 differs from kPacketVersion, so the base must not pass this packet on as it is.
    ASSERT_TRUE(packet->Init(3, 1037, 9));
    connection.Deliver(BytesOf(packet));
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.nullCalls, 1);
    // The version the peer used is kept after the null delivery.
    EXPECT_EQ(connection.PeerVersion(), 3u);

    Packet* good = connection.NewPacketWithValues(1037, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    PacketRef goodRef(good);
    // A packet of the right version that arrives later is delivered unchanged.
    connection.Deliver(BytesOf(good));
    ASSERT_EQ(received.packets.size(), 1u);
    EXPECT_EQ(received.packets[0], BytesOf(good));
}

TEST_F(ConnectionTest, MalformedPacketsAreDroppedAndTheConnectionKeepsWorking)
{
    Packet* good = connection.NewPacketWithValues(1031, {0x1234});
    PacketRef goodRef(good);
    const std::vector<uint8_t> goodBytes = BytesOf(good);

    // Twenty bytes are fewer than the 32-byte header.
    std::vector<uint8_t> shortPacket(goodBytes.begin(), goodBytes.begin() + 20);
    std::vector<uint8_t> lying = goodBytes;
    StoreLE32(lying.data() + 4, 100); // claims 100 bytes, has 36
    std::vector<uint8_t> shrunk = goodBytes;
    StoreLE32(shrunk.data() + 4, 32); // claims less than it has
    // The version is valid and the length word matches the byte count, so only the size limit
    // rules this packet out.
    std::vector<uint8_t> oversize(kMaxPacketBytes + 4, 0);
    StoreLE32(oversize.data(), kPacketVersion);
    StoreLE32(oversize.data() + 4, kMaxPacketBytes + 4);
    for (const std::vector<uint8_t>* bad : {&shortPacket, &lying, &shrunk, &oversize})
        connection.Deliver(*bad);
    // None of the four malformed packets reached the owner.
    EXPECT_EQ(received.calls, 0);

    connection.Deliver(goodBytes);
    ASSERT_EQ(received.calls, 1);
    EXPECT_EQ(received.packets[0], goodBytes);
    uint32_t window = 0;
    // The original packet's reader still yields the one value it was built with.
    PacketReader reader = good->Reader();
    EXPECT_TRUE(reader.ReadWord(&window));
    EXPECT_EQ(window, 0x1234u);
}

} // namespace
