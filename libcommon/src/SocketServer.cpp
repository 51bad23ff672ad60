/*
 * Listens for TCP clients on the SocketPort configuration value, at loopback unless SocketServer
 * names an IPv4 address. Each accepted connection gets a client number, a welcome packet and its
 * own read thread. An accept thread loops on AcceptEx and calls Reap(false) before each accept.
 * ClientTable maps numbers to Client records, whose read threads run ReadSocketStream and, when
 * the stream ends, leave the table before closing their sockets. Send finds the packet's client
 * under the table's lock and starts the write there. Close stops the accept thread, calls
 * Reap(true), and then closes the listener.
 */
#include "SocketIo.h"

#include <mswsock.h>

#include <libcommon/SocketServer.h>

#include "TransportIo.h"

#include <libcommon/ClientNumber.h>
#include <libcommon/Config.h>
#include <libcommon/DebugLog.h>

#include <cstdlib>

namespace {
constexpr uint32_t kClientBuckets = 128;
// Listen backlog of pending connections.
constexpr int kBacklog = 5;
// AcceptEx address areas: a sockaddr_in and the 16 bytes the provider asks for.
constexpr DWORD kAddressBytes = sizeof(sockaddr_in) + 16;
}

// Per-connection record. It holds the server pointer, because ReadMain receives only the record,
// and its own splitter, because each stream keeps its own carry-over bytes.
struct SocketServer::Client : ClientTable::Record {
    SocketServer* server;
    SOCKET socket; // closed by the read thread at its end, after leaving the clients table
    StreamSplitter splitter;
};

SocketServer::SocketServer()
    : m_port(0), m_listen(INVALID_SOCKET), m_acceptEx(nullptr), m_clients(kClientBuckets), m_stopEvent(nullptr), m_acceptThread(nullptr), m_winsockStarted(false)
{
}

SocketServer::~SocketServer()
{
    Close();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
    if (m_winsockStarted)
        WSACleanup();
}

int SocketServer::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    String portText = config ? config->GetString("SocketPort") : String();
    String listenText = config ? config->GetString("SocketServer") : String();
    unsigned long port = strtoul(portText.c_str(), nullptr, 10);

    WSADATA data;
    if (!m_winsockStarted && WSAStartup(MAKEWORD(2, 2), &data) == 0)
        m_winsockStarted = true;
    // Port 0 is allowed: bind then picks a free port, and getsockname below reads it back into
    // m_port.
    if (!m_winsockStarted || port > 0xFFFF) {
        SetActive(false);
        return 0;
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // Loopback unless the configuration names an address to listen on.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Text that is not an IPv4 literal is logged and loopback is kept, so a bad address does not
    // stop the server from starting.
    if (!listenText.IsEmpty() && !ParseIPv4Address(listenText.c_str(), &address.sin_addr)) {
        VEK_LOG("SocketServer %s is not an address, listening on loopback\n", listenText.c_str());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }

    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    // AcceptEx is reached through an extension function pointer fetched from the listener, and it
    // is stored untyped in m_acceptEx.
    GUID acceptExId = WSAID_ACCEPTEX;
    LPFN_ACCEPTEX acceptEx = nullptr;
    DWORD bytes = 0;
    // A server that cannot listen says so, instead of reporting success and never accepting.
    if (listener == INVALID_SOCKET
        || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR
        || listen(listener, kBacklog) == SOCKET_ERROR
        || WSAIoctl(listener, SIO_GET_EXTENSION_FUNCTION_POINTER, &acceptExId, sizeof acceptExId, &acceptEx,
                    sizeof acceptEx, &bytes, nullptr, nullptr) == SOCKET_ERROR) {
        VEK_LOG("SocketServer cannot listen on port %lu: %d\n", port, WSAGetLastError());
        if (listener != INVALID_SOCKET)
            closesocket(listener);
        SetActive(false);
        return 0;
    }
    sockaddr_in bound{};
    int boundSize = sizeof bound;
    // The bound port, which differs from the configured one only when the configuration asked for
    // 0.
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    m_port = ntohs(bound.sin_port);
    m_listen = listener;
    m_acceptEx = reinterpret_cast<void*>(acceptEx);

    if (!m_stopEvent)
        m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(m_stopEvent);
    m_acceptThread = StartTransportThread(AcceptMain, this);
    if (!m_acceptThread) {
        // Without an accept thread, nothing would ever accept on the listener, so it is closed and
        // Init fails.
        closesocket(listener);
        m_listen = INVALID_SOCKET;
        SetActive(false);
        return 0;
    }
    return 1;
}

int SocketServer::Close()
{
    Connection::Close();
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    // The threads use this object: all of them end before Close returns.
    JoinTransportThread(m_acceptThread);
    // Runs only after the accept thread has ended, so no client can be added while the table is
    // reaped.
    m_clients.Reap(true);
    if (m_listen != INVALID_SOCKET) {
        closesocket(m_listen);
        m_listen = INVALID_SOCKET;
    }
    return 0;
}

DWORD WINAPI SocketServer::AcceptMain(LPVOID param)
{
    static_cast<SocketServer*>(param)->AcceptLoop();
    return 0;
}

void SocketServer::AcceptLoop()
{
    LPFN_ACCEPTEX acceptEx = reinterpret_cast<LPFN_ACCEPTEX>(m_acceptEx);
    HANDLE accepted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!accepted)
        return;
    // Room for the local and the remote address. The receive length is 0, so AcceptEx completes as
    // soon as a peer connects, without waiting for data.
    char addresses[2 * kAddressBytes];
    while (IsActive() && WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0) {
        m_clients.Reap(false);
        SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (socket == INVALID_SOCKET)
            break;
        OVERLAPPED overlapped{};
        overlapped.hEvent = accepted;
        // The same manual-reset event serves every accept, so it is cleared before each one.
        ResetEvent(accepted);
        DWORD got = 0;
        DWORD flags = 0;
        if (!acceptEx(m_listen, socket, addresses, 0, kAddressBytes, kAddressBytes, &got, &overlapped)) {
            if (WSAGetLastError() != ERROR_IO_PENDING) {
                closesocket(socket);
                break;
            }
            // Alertable: the completions of the welcome packets this thread wrote run here.
            HANDLE waits[2] = {accepted, m_stopEvent};
            DWORD waited;
            do
                waited = WaitForMultipleObjectsEx(2, waits, FALSE, INFINITE, TRUE);
            while (waited == WAIT_IO_COMPLETION);
            // Same cancel-and-wait pattern as in ReadSocketStream; the socket that was never
            // accepted is closed before the loop ends.
            if (waited != WAIT_OBJECT_0) {
                CancelIo(reinterpret_cast<HANDLE>(m_listen));
                WSAGetOverlappedResult(m_listen, &overlapped, &got, TRUE, &flags);
                closesocket(socket);
                break;
            }
        }
        // A failed accept of one connection drops that socket and goes on to the next one.
        if (!WSAGetOverlappedResult(m_listen, &overlapped, &got, FALSE, &flags)) {
            closesocket(socket);
            continue;
        }
        SOCKET listener = m_listen;
        // Gives the accepted socket the listener's context, so that ordinary socket calls such as
        // shutdown work on it.
        setsockopt(socket, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listener),
                   sizeof listener);
        SetSocketOptions(socket);
        AddClient(socket);
    }
    CloseHandle(accepted);
}

void SocketServer::AddClient(UINT_PTR socket)
{
    Client* client = new Client();
    client->server = this;
    client->number = static_cast<DWORD>(NextClientNumber());
    client->socket = socket;
    // Routed before the welcome is sent, because Send finds a client only through the table.
    m_clients.Route(client);
    if (Packet* welcome = NewPacket(kWelcomeType, 0)) {
        welcome->SetClientNumber(client->number);
        // Started on the accept thread, so its completion runs in that thread's alertable wait for
        // the next connection.
        SendPacket(welcome);
    }
    if (!m_clients.StartReader(client, ReadMain)) {
        VEK_LOG("SocketServer: no read thread for client %lu\n", client->number);
        closesocket(client->socket);
        delete client;
    }
}

DWORD WINAPI SocketServer::ReadMain(LPVOID param)
{
    Client* client = static_cast<Client*>(static_cast<ClientTable::Record*>(param));
    SocketServer* server = client->server;
    ReadSocketStream(client->socket, server->m_stopEvent, server, client->splitter);
    // Out of the table before the socket is closed: a sender must never use a closed handle.
    server->m_clients.Unroute(client->number);
    closesocket(client->socket);
    client->socket = INVALID_SOCKET;
    return 0;
}

// Returns false when the number is not in the table or the write could not be started.
bool SocketServer::Send(Packet* packet)
{
    bool sent = false;
    // Under the table's lock: the read thread cannot close the socket meanwhile.
    bool routed = m_clients.WithClient(packet->ClientNumber(), [&](ClientTable::Record* record) {
        sent = SendPacketOnSocket(static_cast<Client*>(record)->socket, packet);
    });
    if (!routed) {
        VEK_LOG("SocketServer: no client %u, packet not sent\n", packet->ClientNumber());
        return false;
    }
    return sent;
}
