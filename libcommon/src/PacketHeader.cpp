/*
 * Converts the fixed header between its struct and the little-endian words on the wire, and checks
 * that received bytes hold exactly one whole packet.
 */
#include <libcommon/PacketHeader.h>

void EncodePacketHeader(const PacketHeader& header, uint8_t* out)
{
    // The order of this list is the wire layout that DecodePacketHeader reads back word by word,
    // so the two must change together.
    const uint32_t words[kPacketHeaderWords] = {header.version,   header.length,    header.clientNumber,
                                                header.reserved3, header.type,      header.reserved5,
                                                header.reserved6, header.reserved7};
    for (uint32_t i = 0; i < kPacketHeaderWords; ++i)
        StoreLE32(out + 4 * i, words[i]);
}

bool DecodePacketHeader(const uint8_t* bytes, size_t size, PacketHeader* header)
{
    if (!bytes || size < kPacketHeaderBytes)
        return false;
    header->version = LoadLE32(bytes);
    header->length = LoadLE32(bytes + 4);
    header->clientNumber = LoadLE32(bytes + 8);
    header->reserved3 = LoadLE32(bytes + 12);
    header->type = LoadLE32(bytes + 16);
    header->reserved5 = LoadLE32(bytes + 20);
    header->reserved6 = LoadLE32(bytes + 24);
    header->reserved7 = LoadLE32(bytes + 28);
    return true;
}

PacketCheck CheckPacketBytes(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kPacketHeaderBytes)
        return PacketCheck::Short;
    if (size > kMaxPacketBytes)
        return PacketCheck::TooLong;
    // The length word must equal the bytes received exactly, so a truncated packet and one with
    // trailing bytes both fail here.
    if (LoadLE32(bytes + 4 * kHeaderLengthWord) != size)
        return PacketCheck::LengthMismatch;
    return PacketCheck::Ok;
}

const char* PacketCheckText(PacketCheck check)
{
    switch (check) {
    case PacketCheck::Ok:
        return "ok";
    case PacketCheck::Short:
        return "shorter than its header";
    case PacketCheck::TooLong:
        return "longer than the largest packet";
    case PacketCheck::LengthMismatch:
        return "length word differs from the bytes received";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}
