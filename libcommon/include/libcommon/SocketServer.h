#pragma once
// Packets over TCP, server side. Factory name "SocketServer". Configuration: "SocketPort" (the
// port, decimal). The server listens on the loopback address: it carries program launches, which
// must not be open to the network. A "SocketServer" value holding an IPv4 address (for example
// 0.0.0.0) makes it listen there instead, as a deliberate choice of the configuration.
//
// Every accepted client gets the next process-wide client number (ClientNumber.h) and a welcome
// (type 1, header only, header word 2 = its number). Packets this server sends go to the client
// in their header word 2. Each client has its own read thread; the owner's callback runs there.

#include <libcommon/ClientTable.h>
#include <libcommon/Connection.h>
#include <libcommon/String.h>

#include <cstdint>
#include <windows.h>

class SocketServer : public Connection {
public:
    static constexpr uint32_t kWelcomeType = 1;

    SocketServer();
    ~SocketServer() override;

    // 1 when listening; 0 when the socket cannot be made, bound or put to listen.
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Stops accepting, ends every read thread and closes the sockets.
    int Close() override;
    // Writes the packet to the client of its header word 2; false (not sent) for a number no client
    // has. The write completes at the sending thread's alertable waits.
    bool Send(Packet* packet) override;

    // The port listened on (the one the system chose when "SocketPort" is 0).
    uint16_t Port() const { return m_port; }

    static FactoryObject* Create() { return new SocketServer(); }

private:
    struct Client;

    static DWORD WINAPI AcceptMain(LPVOID param);
    static DWORD WINAPI ReadMain(LPVOID param);
    void AcceptLoop();
    void AddClient(UINT_PTR socket);

    uint16_t m_port;
    UINT_PTR m_listen;   // SOCKET
    void* m_acceptEx;    // LPFN_ACCEPTEX of the listening socket's provider
    // The accepted clients (their records hold the sockets) and their read threads.
    ClientTable m_clients;
    HANDLE m_stopEvent;
    HANDLE m_acceptThread;
    bool m_winsockStarted;
};
