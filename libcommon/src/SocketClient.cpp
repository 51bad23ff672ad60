/*
 * Connects a TCP client to the host and port given by the SocketServer and SocketPort
 * configuration strings, and reads the connection on its own thread. Init resolves the server,
 * trying an IPv4 literal first and then a name lookup, connects an overlapped socket, and starts
 * ReadMain, which feeds the stream through the splitter until the stream ends. Send starts an
 * asynchronous write of a whole packet. Close signals the reader and, only with kModeStopOnClose,
 * joins it and closes the socket. The destructor always does both and then ends Winsock.
 */
#include "SocketIo.h"

#include <libcommon/SocketClient.h>

#include "TransportIo.h"

#include <libcommon/Config.h>
#include <libcommon/DebugLog.h>

#include <cstdlib>

SocketClient::SocketClient()
    : m_port(0), m_socket(INVALID_SOCKET), m_stopEvent(nullptr), m_readThread(nullptr), m_winsockStarted(false)
{
}

SocketClient::~SocketClient()
{
    // Repeats the teardown of Close without the mode check, so the thread and the socket end even
    // when Close left them running.
    Connection::Close();
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    JoinTransportThread(m_readThread);
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
    if (m_winsockStarted)
        WSACleanup();
}

bool SocketClient::ResolveServer(const String& server, uint32_t* address)
{
    in_addr literal;
    if (ParseIPv4Address(server.c_str(), &literal)) {
        *address = literal.s_addr;
        return true;
    }
    // An empty name fails here without a lookup, because the literal parser rejects empty text.
    if (server.IsEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo* it = found; it && !ok; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addr) {
            *address = reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
            ok = true;
        }
    }
    freeaddrinfo(found);
    return ok;
}

int SocketClient::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    String portText = config ? config->GetString("SocketPort") : String();
    m_server = config ? config->GetString("SocketServer") : String();
    // Text that is not a number gives 0, which is refused below. The range check uses the unsigned
    // long, so "70000" is refused even though its 16-bit cast would wrap.
    unsigned long port = strtoul(portText.c_str(), nullptr, 10);
    m_port = static_cast<uint16_t>(port);

    WSADATA data;
    // Started at most once per object; m_winsockStarted pairs this call with the WSACleanup in the
    // destructor.
    if (!m_winsockStarted && WSAStartup(MAKEWORD(2, 2), &data) == 0)
        m_winsockStarted = true;
    uint32_t address = 0;
    if (!m_winsockStarted || port == 0 || port > 0xFFFF || !ResolveServer(m_server, &address)) {
        VEK_LOG("SocketClient: no address for %s port %s\n", m_server.c_str(), portText.c_str());
        SetActive(false);
        return 0;
    }

    // Overlapped, as ReadSocketStream and SendPacketOnSocket need. The socket is still blocking
    // here, so WSAConnect waits for the connect to finish.
    SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_port);
    target.sin_addr.s_addr = address;
    if (socket == INVALID_SOCKET
        || WSAConnect(socket, reinterpret_cast<sockaddr*>(&target), sizeof target, nullptr, nullptr, nullptr,
                      nullptr) == SOCKET_ERROR) {
        VEK_LOG("SocketClient: connect to %s:%u failed: %d\n", m_server.c_str(), m_port, WSAGetLastError());
        if (socket != INVALID_SOCKET)
            closesocket(socket);
        SetActive(false);
        return 0;
    }
    // Non-blocking mode and the buffer sizes are set only after the connect has succeeded.
    SetSocketOptions(socket);
    m_socket = socket;

    if (!m_stopEvent)
        m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Clears a signal left by an earlier Close, so the new reader does not stop at once.
    ResetEvent(m_stopEvent);
    m_readThread = StartTransportThread(ReadMain, this);
    return 1;
}

DWORD WINAPI SocketClient::ReadMain(LPVOID param)
{
    SocketClient* self = static_cast<SocketClient*>(param);
    ReadSocketStream(self->m_socket, self->m_stopEvent, self, self->m_splitter);
    // A stream that went bad is given up: the server sees the connection end. The socket itself
    // stays until Close, so a sender never uses a closed handle.
    shutdown(self->m_socket, SD_BOTH);
    return 0;
}

int SocketClient::Close()
{
    Connection::Close();
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    // Without this mode bit the reader and the socket stay until the destructor; only the stop
    // event tells the reader to end.
    if (Mode() & kModeStopOnClose) {
        JoinTransportThread(m_readThread);
        if (m_socket != INVALID_SOCKET) {
            closesocket(m_socket);
            m_socket = INVALID_SOCKET;
        }
    }
    return 0;
}

bool SocketClient::Send(Packet* packet)
{
    // The socket is invalid before a successful Init and after a stop-on-close Close.
    if (m_socket == INVALID_SOCKET)
        return false;
    return SendPacketOnSocket(m_socket, packet);
}
