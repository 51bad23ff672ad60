#pragma once
// Packets over message-mode named pipes between processes of one machine, server side. Factory
// name "NamedPipeServer". The pipe is "\\.\pipe\" followed by the connection name.
//
// Any number of clients connect; each gets the next process-wide client number (ClientNumber.h)
// and, as its first packet, a welcome (type 1, header only, header word 2 = its number). Packets
// this server sends go to the client whose number stands in their header word 2. Every client has
// its own read thread, so the owner's callback runs on several threads at once.

#include <libcommon/ClientTable.h>
#include <libcommon/Connection.h>
#include <libcommon/String.h>

#include <windows.h>

class NamedPipeServer : public Connection {
public:
    static constexpr uint32_t kWelcomeType = 1;

    NamedPipeServer();
    // Closes the server first: no thread of it outlives the object.
    ~NamedPipeServer() override;

    // Starts the accept thread; 1.
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Stops the accept thread and every read thread and disconnects the clients.
    int Close() override;
    // Writes the packet to the client of its header word 2; a number no client has is reported
    // ("Pipe.RoutingError") and the packet is not sent. The write completes at the sending
    // thread's next alertable wait (Send itself gives it one chance at once).
    bool Send(Packet* packet) override;

    const String& PipeName() const { return m_pipeName; }

    static FactoryObject* Create() { return new NamedPipeServer(); }

private:
    struct Client;

    static DWORD WINAPI AcceptMain(LPVOID param);
    static DWORD WINAPI ReadMain(LPVOID param);
    void AcceptLoop();
    // Adds a connected pipe instance as a new client and starts its read thread.
    bool AddClient(HANDLE pipe);

    String m_pipeName;
    // The connected clients (their records hold the pipe handles) and their read threads.
    ClientTable m_clients;
    HANDLE m_stopEvent;
    HANDLE m_acceptThread;
};
