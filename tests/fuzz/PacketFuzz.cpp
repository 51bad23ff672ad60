// Whole received packets of the channel, every code in both directions: the header as the
// receivers check it, then the payload through the decoder of the code in each direction it
// travels. Whatever a decoder accepts, the encoder of the same record must accept, and its bytes
// must decode to the same record again: what one end can read, the other end can write.
#include "FuzzCheck.h"

#include <PayloadEquality.h>
#include <PayloadTypes.h>

#include <libcommon/PacketHeader.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

template <class T>
void RoundTrip(uint32_t code, const uint8_t* payload, size_t size)
{
    T value;
    if (!DecodePayload(payload, size, &value))
        return;
    std::vector<uint8_t> bytes;
    FUZZ_CHECK(EncodePayload(value, &bytes), "the encoder refuses a record its decoder accepted");
    FUZZ_CHECK(bytes.size() <= size, "the record's encoding is longer than the bytes it was read from");
    T again;
    FUZZ_CHECK(DecodePayload(bytes.data(), bytes.size(), &again), "the decoder refuses what its encoder wrote");
    FUZZ_CHECK(again == value, "decode(encode(x)) is not x");
    const std::vector<uint8_t> packet = EncodePacketBytes(code, bytes);
    FUZZ_CHECK(CheckPacketBytes(packet.data(), packet.size()) ==
                   (packet.size() > kMaxPacketBytes ? PacketCheck::TooLong : PacketCheck::Ok),
               "a packet made by the encoder fails the receiver's check");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PacketHeader header;
    CheckPacketBytes(data, size);
    if (!DecodePacketHeader(data, size, &header))
        return 0;
    // The payload as a receiver hands it on, whatever the length word says (the transports check
    // that word; the decoders must hold for any size).
    const uint8_t* payload = data + kPacketHeaderBytes;
    const size_t payloadSize = size - kPacketHeaderBytes;
    for (PacketDirection direction : {PacketDirection::SessionToClient, PacketDirection::ClientToSession}) {
        VisitPayloadType(header.type, direction, [&](auto type) {
            RoundTrip<decltype(type)>(header.type, payload, payloadSize);
        });
    }
    return 0;
}
