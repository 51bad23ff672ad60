#pragma once
// Packets over TCP, client side. Factory name "SocketClient". Configuration: "SocketPort" (the
// server's port, decimal) and "SocketServer" (its IPv4 address or host name). The server's first
// packet is the welcome (type 1) with this client's number in header word 2.
//
// The read thread always runs; mode bit 1 makes Close wait for it.

#include <libcommon/Connection.h>
#include <libcommon/StreamSplitter.h>
#include <libcommon/String.h>

#include <cstdint>
#include <windows.h>

class SocketClient : public Connection {
public:
    SocketClient();
    // Stops the read thread (also when Close did not wait for it) and closes the socket.
    ~SocketClient() override;

    // 1 when connected; 0 when the server cannot be resolved or connected.
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    int Close() override;
    // Starts the write; it completes at the sending thread's alertable waits. False when it
    // could not be started (for example after the server dropped the connection).
    bool Send(Packet* packet) override;

    // The server text as an IPv4 address (network byte order): an address is taken as it stands,
    // with no name service (a literal address needs no reverse lookup); anything else is resolved
    // as a host name. False when there is no address. Needs Winsock started.
    static bool ResolveServer(const String& server, uint32_t* address);

    static FactoryObject* Create() { return new SocketClient(); }

private:
    static DWORD WINAPI ReadMain(LPVOID param);

    uint16_t m_port;
    String m_server;
    UINT_PTR m_socket; // SOCKET
    HANDLE m_stopEvent;
    HANDLE m_readThread;
    bool m_winsockStarted;
    StreamSplitter m_splitter;
};
