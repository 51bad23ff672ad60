#include <libcommon/Connection.h>

#include <libcommon/Config.h>
#include <libcommon/DebugLog.h>
#include <libcommon/PacketRef.h>

Connection::Connection()
    : m_active(0), m_mode(0), m_packetVersion(kPacketVersion), m_peerVersion(0), m_callback(nullptr),
      m_userData(nullptr)
{
}

Connection::~Connection() {}

int Connection::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    m_mode = mode;
    m_callback = callback;
    m_userData = userData;
    m_name = (config ? config->GetString("ConnectionID") : String()) + NameSuffix();
    SetActive(true);
    return 1;
}

int Connection::Close()
{
    SetActive(false);
    return 0;
}

Packet* Connection::NewPacket(uint32_t type, uint32_t n)
{
    Packet* packet = Packet::Create();
    if (!packet->Init(m_packetVersion, type, n)) {
        // Nobody holds it yet: one reference and its release delete it.
        packet->AddRef();
        packet->Release();
        return nullptr;
    }
    return packet;
}

Packet* Connection::NewPacketWithValues(uint32_t type, std::initializer_list<uint32_t> words)
{
    Packet* packet = NewPacket(type, static_cast<uint32_t>(words.size()));
    if (packet)
        packet->AddWords(words);
    return packet;
}

int Connection::SendPacket(Packet* packet)
{
    if (!packet)
        return 0;
    // Held for the whole call, so a packet the caller made and never referenced is freed on every
    // path (also when the transport's completion already ran on another thread).
    PacketRef hold(packet);
    packet->SetInFlight(true);
    if (IsActive()) {
        if (Send(packet))
            return 1;
        VEK_LOG("Send failed for packet type %u on %s\n", packet->Type(), m_name.c_str());
    } else {
        VEK_LOG("Dropped sent packet since connection not active\n");
    }
    packet->Finish();
    return 0;
}

void Connection::OnReceive(Packet* packet)
{
    if (!packet)
        return;
    const PacketCheck check = CheckPacketBytes(packet->Data(), packet->Size());
    if (check != PacketCheck::Ok) {
        VEK_LOG("Dropped received packet of %u bytes on %s: %s\n", packet->Size(), m_name.c_str(),
                PacketCheckText(check));
        return;
    }
    // Everything of this object is read before the callback: a transport that gave up waiting for
    // a callback in Close lets its owner go on, and nothing here touches the object afterwards.
    const ConnectionReceiveCallback callback = m_callback;
    void* const userData = m_userData;
    const uint32_t version = packet->Version();
    if (version == m_packetVersion) {
        if (callback)
            callback(packet, userData);
        return;
    }
    InterlockedExchange(&m_peerVersion, static_cast<LONG>(version));
    VEK_LOG("Incorrect FourCC, why? (my=%d,peer=%d)\n", static_cast<int>(m_packetVersion), static_cast<int>(version));
    if (callback)
        callback(nullptr, userData);
}
