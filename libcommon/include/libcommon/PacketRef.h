#pragma once
// Scoped holder of one Packet reference, released at the end of the scope.
//
//     PacketRef ref(connection->NewPacket(type, n)); // takes a reference
//     PacketRef::Adopt(packet)                       // keeps one the caller already holds

#include <libcommon/Packet.h>

class PacketRef {
public:
    // Takes a reference of its own; null is allowed.
    explicit PacketRef(Packet* packet = nullptr) : m_packet(packet)
    {
        if (m_packet)
            m_packet->AddRef();
    }
    // Holds a reference the caller already took (for example the one a receive hook took).
    static PacketRef Adopt(Packet* packet)
    {
        PacketRef ref;
        ref.m_packet = packet;
        return ref;
    }
    PacketRef(PacketRef&& other) noexcept : m_packet(other.m_packet) { other.m_packet = nullptr; }
    PacketRef& operator=(PacketRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_packet = other.m_packet;
            other.m_packet = nullptr;
        }
        return *this;
    }
    PacketRef(const PacketRef&) = delete;
    PacketRef& operator=(const PacketRef&) = delete;
    ~PacketRef() { Reset(); }

    void Reset()
    {
        if (m_packet)
            m_packet->Release();
        m_packet = nullptr;
    }

    Packet* Get() const { return m_packet; }
    Packet* operator->() const { return m_packet; }
    explicit operator bool() const { return m_packet != nullptr; }

private:
    Packet* m_packet;
};
