/*
 * Implements the loopback TCP link. Connect and Listen/Accept make sockets with Nagle turned off.
 * Send writes a 16-byte header of four words plus the payload under a lock, and Receive reads one
 * whole frame with blocking reads. Close swaps the socket out atomically, so later calls on the
 * link fail. The free functions build and parse the payloads carried inside frames.
 */
#include "TestbedLink.h"

#include <ws2tcpip.h>
#include <algorithm>
#include <cstring>

namespace testbed {

bool StartWinsock() {
    // The static is initialised once per process in a thread-safe way, so WSAStartup runs at most
    // once and its result is remembered.
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

Link::~Link() { Close(); }

bool Link::Connect(uint16_t port) {
    if (!StartWinsock()) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        closesocket(s);
        return false;
    }
    BOOL noDelay = TRUE;
    // Nagle's algorithm is turned off so that small channel chunks are sent at once instead of
    // being held back to coalesce.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    m_socket = s;
    return true;
}

uint16_t Link::Listen(SOCKET* listener, uint16_t port) {
    *listener = INVALID_SOCKET;
    if (!StartWinsock()) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return 0;
    }
    *listener = s;
    // With port 0 the system picks a free port, and getsockname reads back the one actually bound.
    return ntohs(addr.sin_port);
}

SOCKET Link::Accept(SOCKET listener) {
    SOCKET s = accept(listener, nullptr, nullptr);
    if (s != INVALID_SOCKET) {
        BOOL noDelay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    }
    return s;
}

bool Link::Send(uint32_t type, uint32_t flags, uint32_t total, const void* payload, uint32_t length) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    // Oversized payloads are refused before anything is written, so the stream never carries a
    // frame that Receive would reject.
    if (m_socket == INVALID_SOCKET || length > kMaxFramePayload) return false;
    uint32_t header[4] = {type, flags, total, length};
    std::vector<char> frame(sizeof(header) + length);
    memcpy(frame.data(), header, sizeof(header));
    if (length) memcpy(frame.data() + sizeof(header), payload, length);
    const DWORD deadline = GetTickCount() + m_sendTimeoutMs;
    size_t sent = 0;
    while (sent < frame.size()) {
        // The socket is read again on every pass, so a Close from another thread makes the next
        // send fail.
        const SOCKET s = m_socket;
        int n = send(s, frame.data() + sent, static_cast<int>(frame.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // A blocking socket (no timeout set) can only fail here; with a timeout, WSAEWOULDBLOCK
        // just means the send buffer is full.
        if (!m_sendTimeoutMs || WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (!WaitWritable(s, deadline)) {
            // Closing here also makes every later Send on this link fail at once.
            Close();
            return false;
        }
    }
    return true;
}

void Link::SetSendTimeout(DWORD timeoutMs) {
    u_long nonBlocking = 1;
    if (ioctlsocket(m_socket, FIONBIO, &nonBlocking) == 0) m_sendTimeoutMs = timeoutMs;
}

bool Link::WaitWritable(SOCKET s, DWORD deadline) {
    for (;;) {
        const DWORD now = GetTickCount();
        // The signed difference survives tick-count wrap: a deadline of 5 after the wrap minus a
        // now of 0xFFFFFFF0 gives 21, which is still positive.
        if (static_cast<LONG>(deadline - now) <= 0) return false;
        // In short steps, so that a Close from another thread is noticed.
        const DWORD step = std::min<DWORD>(deadline - now, 100);
        timeval wait = {0, static_cast<long>(step) * 1000};
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        const int ready = select(0, nullptr, &writable, nullptr, &wait);
        // Winsock ignores select's first argument; a socket closed in the meantime ends the wait
        // as a failure.
        if (ready < 0 || m_socket == INVALID_SOCKET) return false;
        if (ready > 0) return true;
    }
}

bool Link::ReadAll(void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        int got = recv(m_socket, p, static_cast<int>(n), 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool Link::Receive(Message* m) {
    if (m_socket == INVALID_SOCKET) return false;
    uint32_t header[4];
    if (!ReadAll(header, sizeof(header))) return false;
    // A length above 64 MiB is treated as a broken stream, and the payload is not read.
    if (header[3] > kMaxFramePayload) return false;
    m->type = header[0];
    m->flags = header[1];
    m->total = header[2];
    m->payload.resize(header[3]);
    return header[3] == 0 || ReadAll(m->payload.data(), header[3]);
}

void Link::Close() {
    // The exchange makes Close idempotent across threads: only the caller that gets the live
    // socket shuts it down.
    const SOCKET s = m_socket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) {
        shutdown(s, SD_BOTH);
        closesocket(s);
    }
}

std::vector<uint8_t> ChannelPayload(const char* channel, const void* data, uint32_t length) {
    std::vector<uint8_t> out(kChannelNameBytes + length, 0);
    // The vector starts zeroed and at most 7 characters are copied, so the name is always NUL
    // padded; "chan" fills bytes 0-3 and bytes 4-7 stay zero.
    strncpy(reinterpret_cast<char*>(out.data()), channel, kChannelNameBytes - 1);
    if (length) memcpy(out.data() + kChannelNameBytes, data, length);
    return out;
}

bool SplitChannelPayload(const Message& m, std::string* channel, const uint8_t** data, uint32_t* length) {
    if (m.payload.size() < kChannelNameBytes) return false;
    const char* name = reinterpret_cast<const char*>(m.payload.data());
    // strnlen stops at 8, so an 8-character name with no terminator is still read whole.
    channel->assign(name, strnlen(name, kChannelNameBytes));
    *data = m.payload.data() + kChannelNameBytes;
    *length = static_cast<uint32_t>(m.payload.size() - kChannelNameBytes);
    return true;
}

std::vector<uint8_t> EncodeSettings(const std::vector<std::pair<std::wstring, std::wstring>>& values) {
    std::wstring text;
    for (const auto& v : values) text += v.first + L"=" + v.second + L"\n";
    // wchar_t is 2 bytes on Windows, so the output bytes are UTF-16 text with no terminator.
    std::vector<uint8_t> out(text.size() * sizeof(wchar_t));
    if (!text.empty()) memcpy(out.data(), text.data(), out.size());
    return out;
}

std::wstring SettingValue(const std::vector<uint8_t>& payload, const std::wstring& name) {
    std::wstring text(reinterpret_cast<const wchar_t*>(payload.data()), payload.size() / sizeof(wchar_t));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        size_t eq = line.find(L'=');
        // compare also checks length, so the name "Channels" matches "Channels=a,b" (returning
        // "a,b") but not "ChannelsX=1".
        if (eq != std::wstring::npos && line.compare(0, eq, name) == 0) return line.substr(eq + 1);
        pos = end + 1;
    }
    // A missing name gives an empty value, which cannot be told apart from "name=".
    return std::wstring();
}

}  // namespace testbed
