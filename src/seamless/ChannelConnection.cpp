/*
 * Guards the session's single channel connection with an SRW lock. Each ChannelConnectionUse holds
 * the lock shared from construction to destruction, so the connection stays alive for a whole
 * send, while setting or taking it waits exclusively for those sends.
 */
#include "ChannelConnection.h"

#include "PluginSession.h"

namespace {

ChannelSlot& Slot()
{
    return PluginSession::Get().Channel();
}

} // namespace

ChannelConnectionUse::ChannelConnectionUse()
{
    ChannelSlot& slot = Slot();
    AcquireSRWLockShared(&slot.lock);
    // The pointer may be null. Callers must check Get before every use.
    m_connection = slot.connection;
}

ChannelConnectionUse::~ChannelConnectionUse()
{
    ReleaseSRWLockShared(&Slot().lock);
}

void SetChannelConnection(Connection* connection)
{
    ChannelSlot& slot = Slot();
    AcquireSRWLockExclusive(&slot.lock);
    slot.connection = connection;
    ReleaseSRWLockExclusive(&slot.lock);
}

Connection* TakeChannelConnection()
{
    ChannelSlot& slot = Slot();
    AcquireSRWLockExclusive(&slot.lock);
    Connection* connection = slot.connection;
    slot.connection = nullptr;
    ReleaseSRWLockExclusive(&slot.lock);
    return connection;
}

// The answer can be stale as soon as the lock is released, which is why every send helper checks
// the connection again under its own hold.
bool HasChannelConnection()
{
    ChannelConnectionUse use;
    return use.Get() != nullptr;
}

bool SendChannelWords(uint32_t type, std::initializer_list<uint32_t> words)
{
    ChannelConnectionUse use;
    if (!use.Get())
        return false;
    return use.Get()->SendPacket(use.Get()->NewPacketWithValues(type, words)) != 0;
}

uint32_t ChannelPacketVersion()
{
    ChannelConnectionUse use;
    return use.Get() ? use.Get()->PacketVersion() : 0;
}

uint32_t ChannelPeerVersion()
{
    ChannelConnectionUse use;
    return use.Get() ? use.Get()->PeerVersion() : 0;
}
