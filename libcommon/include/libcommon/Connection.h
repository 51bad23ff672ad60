#pragma once
// Abstract base of the packet transports (virtual channel, named pipe, shared memory, socket).
// It names the connection from the configuration, stamps the packets it makes with its packet
// version, drops sends while inactive, and checks every received packet before the owner's
// callback sees it.
//
// Owner's sequence:
//     Connection* c = Factory::Create<Connection>(type + "Server");  // null: "Connection.Alloc"
//     c->SetPacketVersion(kPacketVersion);
//     if (!c->Init(config, OnPacket, userData, mode)) ...             // "Connection.Init"
//     c->SendPacket(c->NewPacket(PKT_NULL, 0));
//     ...
//     c->Close(); delete c;
//
// Transports implementing it: Init runs the base Init first and then opens the medium (clearing
// active again when that fails); Send takes the transport's own reference; every complete packet
// received goes through OnReceive on the transport's receiving thread.

#include <libcommon/FactoryObject.h>
#include <libcommon/Packet.h>
#include <libcommon/String.h>

#include <cstdint>
#include <initializer_list>
#include <windows.h>

class Config;

// The owner's receive callback. packet is null when a packet of another version arrived (the
// peer's version is then PeerVersion()). It runs on the transport's receiving thread; the packet
// is held for the duration of the call, and a callback that keeps it takes its own reference.
typedef void (*ConnectionReceiveCallback)(Packet* packet, void* userData);

class Connection : public FactoryObject {
public:
    // Mode bits given to Init.
    static constexpr uint32_t kModeReceive = 1;   // run a receiving thread
    static constexpr uint32_t kModeStopOnClose = 2; // stop it at Close

    ~Connection() override;

    // Stores mode, callback and user data, names the connection (ConnectionID + NameSuffix()) and
    // sets active; returns 1. Transports override it, call this first and return their own result.
    virtual int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode);
    // Clears active; transports stop their threads and close their medium. The result is the
    // transport's (the virtual-channel client returns VirtualChannelClose's code); 0 here.
    virtual int Close();
    // The transport's transmission of a packet SendPacket has marked in flight.
    // True: the transport took its own reference and, when its medium reports the write finished,
    // calls Packet::Finish and releases that reference. False: nothing was sent and the transport
    // holds no reference (it released the one it took, once); SendPacket then finishes the packet.
    virtual bool Send(Packet* packet) = 0;

    // A new packet (no reference) of this connection's packet version with room for n words.
    Packet* NewPacket(uint32_t type, uint32_t n);
    // NewPacket with n = the number of words, followed by the words in order.
    Packet* NewPacketWithValues(uint32_t type, std::initializer_list<uint32_t> words);

    // 1 when the transport took the packet. 0 when the connection is inactive ("Dropped sent packet
    // since connection not active") or the transport could not send it; the packet is then done
    // and its completion has run. The caller keeps its own reference either way; a packet nobody
    // holds (fresh from NewPacket) is freed when its sending ends.
    int SendPacket(Packet* packet);

    // The check on receipt, called by the transport for every complete packet while it holds a
    // reference. The bytes come from the remote session: a packet shorter than its header, longer
    // than kMaxPacketBytes or whose length word is not the number of bytes received is dropped and
    // logged without reaching the owner. A packet of the connection's version goes to the callback;
    // one of another version is stored as the peer version, logged, and the callback gets null.
    void OnReceive(Packet* packet);

    bool IsActive() const { return m_active != 0; }
    const String& Name() const { return m_name; }
    uint32_t Mode() const { return m_mode; }
    // Written into every packet made here; set by the owner before Init (4).
    uint32_t PacketVersion() const { return m_packetVersion; }
    void SetPacketVersion(uint32_t version) { m_packetVersion = version; }
    // The version word of the last received packet that did not match.
    uint32_t PeerVersion() const { return m_peerVersion; }

protected:
    Connection();
    // Appended to the ConnectionID value to form the name; empty for every transport here.
    virtual String NameSuffix() const { return String(); }
    void SetActive(bool active) { InterlockedExchange(&m_active, active ? 1 : 0); }

private:
    volatile LONG m_active;
    uint32_t m_mode;
    String m_name;
    uint32_t m_packetVersion;
    volatile LONG m_peerVersion;
    ConnectionReceiveCallback m_callback;
    void* m_userData;
};
