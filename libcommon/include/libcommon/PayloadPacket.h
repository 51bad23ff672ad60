#pragma once
// A packet of a connection made from a payload record (PayloadCodec.h):
//     connection->SendPacket(NewPayloadPacket(*connection, PKT_WORKAREA, WorkArea{...}));
// Null when the record cannot be encoded; SendPacket(null) sends nothing and returns 0.

#include <libcommon/Connection.h>
#include <libcommon/PayloadCodec.h>

template <class T>
Packet* NewPayloadPacket(Connection& connection, uint32_t type, const T& value)
{
    std::vector<uint8_t> payload;
    if (!EncodePayload(value, &payload))
        return nullptr;
    Packet* packet = connection.NewPacket(type, static_cast<uint32_t>(payload.size() / 4));
    if (packet && !payload.empty() && !packet->AddBytes(payload.data(), payload.size())) {
        packet->AddRef();
        packet->Release();
        return nullptr;
    }
    return packet;
}
