#pragma once
// Packets between processes of one session through shared-memory rings, client side. Factory
// name "SharedMemoryClient". It writes into the server's block (the connection name) and reads its
// own block, named connection name + "_" + its client number, which it takes from the server's
// client counter (the first client gets 5). See SharedMemoryServer.h for the control packets.

#include <libcommon/Connection.h>
#include <libcommon/SharedMemory.h>
#include <libcommon/String.h>

#include <windows.h>

class SharedMemoryClient : public Connection {
public:
    SharedMemoryClient();
    ~SharedMemoryClient() override;

    // 1 once its own block is open and the hello is on its way; 0 when no server has its block
    // open (no mapping is left behind) or a block cannot be opened.
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Says goodbye, stops the receiving thread and closes both blocks.
    int Close() override;
    // Writes the packet into the server's block; false when its ring stays full for
    // SharedMemoryServer::kSendWaitMs or the connection closes meanwhile.
    bool Send(Packet* packet) override;

    DWORD ClientNumber() const { return m_number; }

    static FactoryObject* Create() { return new SharedMemoryClient(); }

private:
    static DWORD WINAPI ReceiveMain(LPVOID param);
    void CloseBlocks();

    SharedMemory m_server;
    SharedMemory m_own;
    DWORD m_number;
    HANDLE m_stopEvent;
    HANDLE m_receiveThread;
    BYTE m_buffer[SharedMemory::kSlotBytes];
};
