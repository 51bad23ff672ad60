#include "ChannelConnection.h"

#include <windows.h>

namespace {

SRWLOCK g_connectionLock = SRWLOCK_INIT;
Connection* g_connection = nullptr; // under g_connectionLock

} // namespace

ChannelConnectionUse::ChannelConnectionUse()
{
    AcquireSRWLockShared(&g_connectionLock);
    m_connection = g_connection;
}

ChannelConnectionUse::~ChannelConnectionUse()
{
    ReleaseSRWLockShared(&g_connectionLock);
}

void SetChannelConnection(Connection* connection)
{
    AcquireSRWLockExclusive(&g_connectionLock);
    g_connection = connection;
    ReleaseSRWLockExclusive(&g_connectionLock);
}

Connection* TakeChannelConnection()
{
    AcquireSRWLockExclusive(&g_connectionLock);
    Connection* connection = g_connection;
    g_connection = nullptr;
    ReleaseSRWLockExclusive(&g_connectionLock);
    return connection;
}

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
