/*
 * Builds one packet as a byte vector: a header whose length word counts the header itself plus the
 * payload, followed by the payload copied as it is, without padding.
 */
#include <libcommon/PayloadCodec.h>

#include <cstring>

std::vector<uint8_t> EncodePacketBytes(uint32_t type, const std::vector<uint8_t>& payload, uint32_t version)
{
    std::vector<uint8_t> bytes(kPacketHeaderBytes + payload.size());
    PacketHeader header;
    header.version = version;
    header.length = static_cast<uint32_t>(bytes.size());
    header.type = type;
    EncodePacketHeader(header, bytes.data());
    if (!payload.empty())
        memcpy(bytes.data() + kPacketHeaderBytes, payload.data(), payload.size());
    return bytes;
}
