/*
 * Compares GUID records and puts them on the wire as words: data1, then data2 and data3 each
 * widened to a word, then data4's eight bytes as two little-endian words.
 */
#include <libcommon/WireGuid.h>

#include <libcommon/PacketHeader.h>

#include <cstring>

bool operator==(const WireGuid& a, const WireGuid& b)
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// A value-initialised WireGuid, all fields zero, is the reference value here.
bool IsZeroGuid(const WireGuid& guid) { return guid == WireGuid(); }

bool WriteGuid(PacketWriter& writer, const WireGuid& guid)
{
    if (writer.Remaining() < 4 * kWireGuidWords)
        return false;
    return writer.WriteWord(guid.data1) && writer.WriteWord(guid.data2) && writer.WriteWord(guid.data3) &&
           writer.WriteWord(LoadLE32(guid.data4)) && writer.WriteWord(LoadLE32(guid.data4 + 4));
}

bool ReadGuid(PacketReader& reader, WireGuid* guid)
{
    // Every word is read before guid is touched, so a short payload leaves it unchanged.
    uint32_t words[kWireGuidWords] = {};
    for (uint32_t& word : words) {
        if (!reader.ReadWord(&word))
            return false;
    }
    guid->data1 = words[0];
    // The casts keep only the low 16 bits, so any upper bits a peer sets in words 1 and 2 are
    // dropped.
    guid->data2 = static_cast<uint16_t>(words[1]);
    guid->data3 = static_cast<uint16_t>(words[2]);
    StoreLE32(guid->data4, words[3]);
    StoreLE32(guid->data4 + 4, words[4]);
    return true;
}
