// The plug-in's channel connection and every send on it.
//
// Packets are sent from task thread 1 and from the session window's thread, while
// VirtualChannelExit (on any thread) closes and deletes the connection. Each use therefore holds
// the connection shared for its duration, and the exit takes it exclusively: a send either
// finishes before the connection goes or finds none and is skipped.
#pragma once

#include <libcommon/Connection.h>
#include <libcommon/PacketRef.h>
#include <libcommon/PayloadPacket.h>

#include <cstdint>
#include <initializer_list>
#include <windows.h>

// The connection and its lock (held by the session state, PluginSession.h).
struct ChannelSlot {
    SRWLOCK lock = SRWLOCK_INIT;
    Connection* connection = nullptr; // under lock
};

// A shared hold of the channel connection (null when there is none).
class ChannelConnectionUse {
public:
    ChannelConnectionUse();
    ~ChannelConnectionUse();
    ChannelConnectionUse(const ChannelConnectionUse&) = delete;
    ChannelConnectionUse& operator=(const ChannelConnectionUse&) = delete;

    Connection* Get() const { return m_connection; }

private:
    Connection* m_connection;
};

// Exclusive: the new channel connection (the previous one must have been taken).
void SetChannelConnection(Connection* connection);
// Exclusive: clears the channel connection and returns it; waits for the sends in progress.
Connection* TakeChannelConnection();
bool HasChannelConnection();

// Sends the words as a packet of that type; false when there is no connection or it did not take
// the packet.
bool SendChannelWords(uint32_t type, std::initializer_list<uint32_t> words);

// Sends a payload record (PayloadCodec.h) as a packet of that type.
template <class T>
bool SendChannelPayload(uint32_t type, const T& value)
{
    ChannelConnectionUse use;
    if (!use.Get())
        return false;
    return use.Get()->SendPacket(NewPayloadPacket(*use.Get(), type, value)) != 0;
}

// The same, keeping a reference so that the caller can wait for the write to complete
// (Packet::IsDone); an empty reference when nothing was sent.
template <class T>
PacketRef SendChannelPayloadHeld(uint32_t type, const T& value)
{
    ChannelConnectionUse use;
    if (!use.Get())
        return PacketRef();
    PacketRef packet(NewPayloadPacket(*use.Get(), type, value));
    if (!packet || !use.Get()->SendPacket(packet.Get()))
        return PacketRef();
    return packet;
}

// The connection's own packet version and the version word of the last foreign packet; 0 without
// connection.
uint32_t ChannelPacketVersion();
uint32_t ChannelPeerVersion();
