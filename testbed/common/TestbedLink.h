#pragma once
// The link between the stand-in RDP client side (channel host, session host window) and the
// stand-in terminal server: framed messages over one TCP connection on 127.0.0.1.
//
// Frame: four little-endian 32-bit words, then the payload.
//   type | flags | total | payload length | payload bytes
//
// Message types and the meaning of flags / total:
//   kSessionRequest  client -> server  payload: UTF-16LE "name=value" lines separated by L'\n'
//                                      (AlternateShell, WorkingDirectory, Channels = comma list,
//                                      Reconnect = 1 when this connection resumes the session)
//   kChannelData     both directions   one channel chunk; flags = CHANNEL_FLAG_FIRST/LAST bits,
//                                      total = the whole message's length; payload begins with
//                                      the channel name (8 bytes, NUL padded), then the chunk
//   kChannelEvent    server -> client  flags = CHANNEL_EVENT_CONNECTED / _DISCONNECTED /
//                                      _TERMINATED (the client's channel-event numbers)
//   kSessionEnd      server -> client  the session was logged off; the server closes the link
//   kFrame           server -> client  payload: width, height (32-bit each), then width*height
//                                      32-bit BGRX pixels, rows top to bottom
//   kControl         client -> server  flags = kControlDisconnect (the client drops the link,
//                                      the session stays) / kControlLogoff (end the session)
//   kFramePort       server -> client  flags = a TCP port on 127.0.0.1 where the server takes
//                                      one more connection for kFrame only: the display frames
//                                      (megabytes each) then never hold channel data up behind
//                                      them, as the display and the virtual channels of an RDP
//                                      connection do not wait for one another either
#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include <winsock2.h>

namespace testbed {

enum : uint32_t {
    kSessionRequest = 1,
    kChannelData = 2,
    kChannelEvent = 3,
    kSessionEnd = 4,
    kFrame = 5,
    kControl = 6,
    kFramePort = 7,
};

enum : uint32_t {
    kControlDisconnect = 1,
    kControlLogoff = 2,
};

constexpr uint32_t kMaxFramePayload = 64u * 1024u * 1024u;
constexpr uint32_t kChannelNameBytes = 8;

struct Message {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t total = 0;
    std::vector<uint8_t> payload;
};

// One end of the link. Sends are serialised by the link; receives are for one thread.
class Link {
public:
    Link() = default;
    explicit Link(SOCKET s) : m_socket(s) {}
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Client side: connects to 127.0.0.1:port. False on failure.
    bool Connect(uint16_t port);
    // Server side: listens on 127.0.0.1:port (0 = any free port) and returns the port, or 0.
    static uint16_t Listen(SOCKET* listener, uint16_t port);
    // Server side: waits for one client on the listener; INVALID_SOCKET on failure.
    static SOCKET Accept(SOCKET listener);

    bool Send(uint32_t type, uint32_t flags, uint32_t total, const void* payload, uint32_t length);
    bool Send(const Message& m) { return Send(m.type, m.flags, m.total, m.payload.data(), (uint32_t)m.payload.size()); }
    // Blocks for the next message; false when the link is closed or broken.
    bool Receive(Message* m);
    // Shuts the socket down both ways (wakes a blocked Receive) and closes it.
    void Close();
    bool IsOpen() const { return m_socket != INVALID_SOCKET; }
    // For a link that is only written to: a Send that cannot finish within timeoutMs (the peer
    // stopped reading) fails and closes the link, since the message it cut short leaves the stream
    // unreadable. The socket becomes non-blocking, so Receive must not be used on such a link.
    void SetSendTimeout(DWORD timeoutMs);

private:
    bool ReadAll(void* buf, size_t n);
    bool WaitWritable(SOCKET s, DWORD deadline);
    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    DWORD m_sendTimeoutMs = 0;
    std::mutex m_sendLock;
};

// Helpers for the channel-data payload.
std::vector<uint8_t> ChannelPayload(const char* channel, const void* data, uint32_t length);
// Splits a channel-data payload; false when it is shorter than the name.
bool SplitChannelPayload(const Message& m, std::string* channel, const uint8_t** data, uint32_t* length);

// "name=value" lines of a session request.
std::vector<uint8_t> EncodeSettings(const std::vector<std::pair<std::wstring, std::wstring>>& values);
std::wstring SettingValue(const std::vector<uint8_t>& payload, const std::wstring& name);

// Winsock start-up once per process.
bool StartWinsock();

}  // namespace testbed
