#pragma once
// A GUID as the channel carries it: five payload words, Data1; Data2 and Data3 each widened with
// zeros; Data4 bytes 0 to 3; Data4 bytes 4 to 7 (each group in memory order, so a little-endian
// word of the four bytes). The fields are Windows' GUID fields, copied one by one.
//
// No windows.h (see PacketHeader.h).

#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>

#include <cstdint>

struct WireGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

constexpr uint32_t kWireGuidWords = 5;

bool operator==(const WireGuid& a, const WireGuid& b);
inline bool operator!=(const WireGuid& a, const WireGuid& b) { return !(a == b); }
bool IsZeroGuid(const WireGuid& guid);

bool WriteGuid(PacketWriter& writer, const WireGuid& guid);
// The high halves of the Data2 and Data3 words are not looked at.
bool ReadGuid(PacketReader& reader, WireGuid* guid);
