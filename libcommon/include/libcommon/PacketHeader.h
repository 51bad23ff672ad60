#pragma once
// Wire format of the packet header shared by the session shell and the plug-in: eight unsigned
// 32-bit little-endian words, then the payload words.
//
//   word 0 version        the sender's packet version (4)
//   word 1 length         bytes of header and payload: (8 + n) * 4 for n payload words
//   word 2 client number  0 on the virtual channel; routing word of the pipe and socket servers
//   word 3 reserved (0)   word 4 type (packet code)   words 5..7 reserved (0)
//
// Fixed-width types only and no windows.h: this file, PacketReader and PacketWriter build natively
// as well, so the decoding of what the remote side sends can be fuzzed off Windows.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPacketVersion = 4;
constexpr uint32_t kPacketHeaderWords = 8;
constexpr uint32_t kPacketHeaderBytes = kPacketHeaderWords * 4;
// The largest packet any receiver takes: the session side gathers a packet in a buffer of this
// size, and the pipe transports read whole messages into one.
constexpr uint32_t kMaxPacketBytes = 16384;

// Header word indices.
constexpr uint32_t kHeaderVersionWord = 0;
constexpr uint32_t kHeaderLengthWord = 1;
constexpr uint32_t kHeaderClientNumberWord = 2;
constexpr uint32_t kHeaderTypeWord = 4;

struct PacketHeader {
    uint32_t version = 0;
    uint32_t length = 0;
    uint32_t clientNumber = 0;
    uint32_t reserved3 = 0;
    uint32_t type = 0;
    uint32_t reserved5 = 0;
    uint32_t reserved6 = 0;
    uint32_t reserved7 = 0;
};

inline uint32_t LoadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Bytes of a packet with n payload words.
constexpr uint32_t PacketBytesForWords(uint32_t n) { return (kPacketHeaderWords + n) * 4; }

// Block sizes of the payload strings. The block holds the text, its terminator and zero fill up to
// the next whole word, and always at least one byte of fill: a text whose terminated length is a
// multiple of 4 is followed by a whole zero word. Readers find the text's end at its terminator.
constexpr size_t StringBlockBytes(size_t length) { return 4 * ((length + 1) / 4 + 1); }
constexpr size_t WideStringBlockBytes(size_t length) { return 4 * ((2 * length + 2) / 4 + 1); }

// Writes the 32 header bytes.
void EncodePacketHeader(const PacketHeader& header, uint8_t* out);
// Reads the header of size bytes; false when fewer than 32 bytes are given.
bool DecodePacketHeader(const uint8_t* bytes, size_t size, PacketHeader* header);

// What a receiver makes of the bytes of one whole packet from the remote side.
enum class PacketCheck {
    Ok,
    Short,          // fewer than 32 bytes: no complete header
    TooLong,        // more than kMaxPacketBytes
    LengthMismatch, // the length word is not the number of bytes received
};
PacketCheck CheckPacketBytes(const uint8_t* bytes, size_t size);
const char* PacketCheckText(PacketCheck check);
