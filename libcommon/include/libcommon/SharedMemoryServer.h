#pragma once
// Packets between processes of one session through shared-memory rings, server side. Factory name
// "SharedMemoryServer".
//
// The server's own block, named with the connection name (one word before the counters: the
// client counter, set to 4 at Init), receives from every client. A client announces itself with a
// hello (type 2, header word 2 = its number n); the server opens the client's block, named
// connection name + "_" + n, and welcomes it there (type 1). A goodbye (type 3) closes it again.
// Packets the server sends go to the block of the client in their header word 2.

#include <libcommon/Connection.h>
#include <libcommon/Hash.h>
#include <libcommon/Mutex.h>
#include <libcommon/SharedMemory.h>
#include <libcommon/String.h>

#include <windows.h>

class SharedMemoryServer : public Connection {
public:
    static constexpr uint32_t kWelcomeType = 1;
    static constexpr uint32_t kHelloType = 2;
    static constexpr uint32_t kGoodbyeType = 3;
    // How long a send waits for room in a client's full ring before it drops the packet: a client
    // that stopped reading (or died without a goodbye) must not hang the sender.
    static constexpr DWORD kSendWaitMs = 10000;

    SharedMemoryServer();
    ~SharedMemoryServer() override;

    // 1, or 0 when the server's block cannot be opened.
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Stops the receiving thread and closes every block.
    int Close() override;
    // Writes the packet into the block of the client in header word 2. False (not sent) for a
    // number no client has, or when the client's ring stays full for kSendWaitMs.
    bool Send(Packet* packet) override;

    static FactoryObject* Create() { return new SharedMemoryServer(); }

private:
    static DWORD WINAPI ReceiveMain(LPVOID param);
    void ReceiveLoop();
    void Dispatch(const BYTE* bytes, uint32_t size);
    void OpenClient(DWORD number);
    void CloseClient(DWORD number);
    // Writes into the client's block without holding the table lock while its ring is full.
    bool WriteToClient(DWORD number, const void* bytes, uint32_t size);
    void CloseAllClients();

    SharedMemory m_block;
    // Client number -> SharedMemory* of the client's block. Under m_tableMutex.
    Hash<DWORDKEY, SharedMemory*> m_clients;
    Mutex m_tableMutex;
    HANDLE m_stopEvent;
    HANDLE m_receiveThread;
    BYTE m_buffer[SharedMemory::kSlotBytes];
};
