#pragma once
// The common shape of every payload of the channel (FreeRDP style): a record type T with three
// overloads beside it in its family header,
//     uint32_t PayloadWords(const T&)                 payload words the packet is made with
//     bool WritePayload(PacketWriter&, const T&)      the encoder
//     bool ReadPayload(PacketReader&, T*)             the bounds-checked decoder
// The decoder reads the fields in order, fails instead of reading past the payload (the bytes
// come from the other side of the connection) and ignores what follows the last field. Words a
// layout marks spare are written as zero and must be present when read.
//
// EncodePayload / DecodePayload work on plain byte buffers; PayloadPacket.h makes a Packet.
// No windows.h (see PacketHeader.h).

#include <libcommon/PacketHeader.h>
#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>

#include <cstdint>
#include <vector>

// The payload of the codes that carry none.
struct EmptyPayload {
};
inline uint32_t PayloadWords(const EmptyPayload&) { return 0; }
inline bool WritePayload(PacketWriter&, const EmptyPayload&) { return true; }
inline bool ReadPayload(PacketReader&, EmptyPayload*) { return true; }

// The payload bytes of value: PayloadWords(value) words, zero where nothing was written. False
// (and bytes emptied) when the encoder refuses the value.
template <class T>
bool EncodePayload(const T& value, std::vector<uint8_t>* bytes)
{
    bytes->assign(static_cast<size_t>(PayloadWords(value)) * 4, 0);
    PacketWriter writer(bytes->data(), bytes->size());
    if (!WritePayload(writer, value)) {
        bytes->clear();
        return false;
    }
    return true;
}

template <class T>
bool DecodePayload(const uint8_t* data, size_t size, T* value)
{
    PacketReader reader(data, size);
    return ReadPayload(reader, value);
}

// A whole packet as it travels: the header (version, length, client number 0, type) and payload.
std::vector<uint8_t> EncodePacketBytes(uint32_t type, const std::vector<uint8_t>& payload,
                                       uint32_t version = kPacketVersion);
