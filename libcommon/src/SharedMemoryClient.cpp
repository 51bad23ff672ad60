/*
 * Connects to a shared-memory server by opening the server's named block, taking a client number
 * from that block's first word, and opening its own block named after that number. A receive
 * thread polls the own block and passes each record to DeliverReceivedBytes until the stop event
 * is set or the connection turns inactive. Send writes packets into the server's block. A
 * successful Init ends with a hello carrying the client number, and Close sends a goodbye while
 * the connection is still active. Close joins the thread before it closes either block.
 */
#include <libcommon/SharedMemoryClient.h>

#include <libcommon/SharedMemoryServer.h>

#include "TransportIo.h"

#include <libcommon/DebugLog.h>

namespace {
// Longest sleep between read passes when the own block is empty; a set stop event ends the sleep
// at once.
constexpr DWORD kPollMs = 50;
}

SharedMemoryClient::SharedMemoryClient() : m_number(0), m_stopEvent(nullptr), m_receiveThread(nullptr) {}

SharedMemoryClient::~SharedMemoryClient()
{
    Close();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

int SharedMemoryClient::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    if (!m_server.Open(Name(), 1) || m_server.Created()) {
        // A block this call made means no server is running: drop it again, so that nothing is
        // left for a server to find later.
        m_server.Close();
        SetActive(false);
        return 0;
    }
    // The server's first word is a shared counter, and the atomic increment gives each client a
    // distinct number. The server seeds it with 4, so the first client gets 5.
    m_number = static_cast<DWORD>(InterlockedIncrement(m_server.Word(0)));
    // Example: number 5 gives Name() + "_5". The server opens the same name when the hello
    // arrives, so this block must exist before the hello is sent.
    if (!m_own.Open(Name() + "_" + String::FromNumber(m_number), 0)) {
        CloseBlocks();
        SetActive(false);
        return 0;
    }
    // Created once and reused by later Init calls. It is manual-reset, so a set event stays set
    // until the ResetEvent below, which keeps the signal from an earlier Close from ending the new
    // thread at once.
    if (!m_stopEvent)
        m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(m_stopEvent);
    m_receiveThread = StartTransportThread(ReceiveMain, this);
    if (!m_receiveThread) {
        CloseBlocks();
        SetActive(false);
        return 0;
    }
    // If NewPacket fails, no hello is sent and the server never opens this client's block, yet
    // Init still returns 1.
    if (Packet* hello = NewPacket(SharedMemoryServer::kHelloType, 0)) {
        hello->SetClientNumber(m_number);
        SendPacket(hello);
    }
    return 1;
}

DWORD WINAPI SharedMemoryClient::ReceiveMain(LPVOID param)
{
    SharedMemoryClient* self = static_cast<SharedMemoryClient*>(param);
    while (self->IsActive()) {
        int size;
        // Drains every record waiting in the block before sleeping; a negative Read means nothing
        // is left.
        while (self->IsActive() && (size = self->m_own.Read(self->m_buffer, sizeof self->m_buffer)) >= 0)
            DeliverReceivedBytes(self, self->m_buffer, static_cast<uint32_t>(size));
        // Alertable, so queued completions run here; WAIT_OBJECT_0 comes only from Close setting
        // the stop event.
        if (WaitForSingleObjectEx(self->m_stopEvent, kPollMs, TRUE) == WAIT_OBJECT_0)
            break;
    }
    return 0;
}

int SharedMemoryClient::Close()
{
    // The goodbye goes out while the server block is still open and before Connection::Close.
    if (IsActive()) {
        if (Packet* goodbye = NewPacket(SharedMemoryServer::kGoodbyeType, 0)) {
            goodbye->SetClientNumber(m_number);
            SendPacket(goodbye);
        }
    }
    Connection::Close();
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    // Joined before CloseBlocks, so the receive thread never reads a block that is being closed.
    JoinTransportThread(m_receiveThread);
    CloseBlocks();
    return 0;
}

void SharedMemoryClient::CloseBlocks()
{
    m_own.Close();
    m_server.Close();
}

bool SharedMemoryClient::Send(Packet* packet)
{
    // Bounded: a server that died without closing its block must not hang the sender (Close
    // sends a goodbye too).
    if (m_server.Write(packet->Data(), packet->WireLength(), SharedMemoryServer::kSendWaitMs) != 1) {
        VEK_LOG("SM packet type %u to the server dropped\n", packet->Type());
        return false;
    }
    // Finish runs only after the record reached the server's ring; a dropped packet is left
    // unfinished.
    packet->Finish();
    return true;
}
