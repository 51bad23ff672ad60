/*
 * Runs the server side of the shared-memory transport. It creates the named block that clients
 * write to, seeds the block's first word as the client-number counter, and polls the block on a
 * receive thread. Hello and goodbye control packets open and close each client's own block, held
 * in a mutex-guarded table keyed by client number, and all other records go to
 * DeliverReceivedBytes. Send writes a packet to the block of the client named in its header,
 * retrying while that client's ring is full for up to kSendWaitMs. Close stops the thread before
 * it empties the table and closes the main block.
 */
#include <libcommon/SharedMemoryServer.h>

#include "TransportIo.h"

#include <libcommon/DebugLog.h>

namespace {
// Bucket count of the client table.
constexpr uint32_t kClientBuckets = 32;
constexpr DWORD kPollMs = 50;
// Pause between write attempts while a client's ring is full.
constexpr DWORD kFullRingRetryMs = 10;
// Client numbers start above the counter's start value.
constexpr LONG kFirstClientCounter = 4;
}

SharedMemoryServer::SharedMemoryServer() : m_clients(kClientBuckets), m_stopEvent(nullptr), m_receiveThread(nullptr) {}

SharedMemoryServer::~SharedMemoryServer()
{
    Close();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

int SharedMemoryServer::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    if (!m_block.Open(Name(), 1)) {
        SetActive(false);
        return 0;
    }
    // Every client increments this word, so the first client to connect after Init gets 5.
    InterlockedExchange(m_block.Word(0), kFirstClientCounter);
    if (!m_stopEvent)
        m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(m_stopEvent);
    m_receiveThread = StartTransportThread(ReceiveMain, this);
    if (!m_receiveThread) {
        m_block.Close();
        SetActive(false);
        return 0;
    }
    return 1;
}

int SharedMemoryServer::Close()
{
    Connection::Close();
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    JoinTransportThread(m_receiveThread);
    CloseAllClients();
    m_block.Close();
    return 0;
}

DWORD WINAPI SharedMemoryServer::ReceiveMain(LPVOID param)
{
    static_cast<SharedMemoryServer*>(param)->ReceiveLoop();
    return 0;
}

void SharedMemoryServer::ReceiveLoop()
{
    while (IsActive()) {
        int size;
        // Drains all waiting records before the poll sleep; a negative Read means the block is
        // empty.
        while (IsActive() && (size = m_block.Read(m_buffer, sizeof m_buffer)) >= 0)
            Dispatch(m_buffer, static_cast<uint32_t>(size));
        if (WaitForSingleObjectEx(m_stopEvent, kPollMs, TRUE) == WAIT_OBJECT_0)
            break;
    }
}

void SharedMemoryServer::Dispatch(const BYTE* bytes, uint32_t size)
{
    // Control packets are taken only when well formed; anything else goes through OnReceive,
    // which drops what is malformed.
    if (CheckPacketBytes(bytes, size) == PacketCheck::Ok) {
        // The type and the client number are little-endian words at fixed header word positions.
        const uint32_t type = LoadLE32(bytes + 4 * kHeaderTypeWord);
        const DWORD number = LoadLE32(bytes + 4 * kHeaderClientNumberWord);
        if (type == kHelloType) {
            OpenClient(number);
            return;
        }
        if (type == kGoodbyeType) {
            CloseClient(number);
            return;
        }
    }
    DeliverReceivedBytes(this, bytes, size);
}

void SharedMemoryServer::OpenClient(DWORD number)
{
    // Only numbers this server handed out: a hello must not make the server map arbitrary names.
    LONG counter = InterlockedCompareExchange(m_block.Word(0), 0, 0);
    // Example: with the counter at 7, numbers 5, 6 and 7 pass, while 4 or below and 8 or above are
    // refused.
    if (number <= static_cast<DWORD>(kFirstClientCounter) || number > static_cast<DWORD>(counter)) {
        VEK_LOG("SM hello from unknown client %lu ignored\n", number);
        return;
    }
    SharedMemory* block = new SharedMemory();
    if (!block->Open(Name() + "_" + String::FromNumber(number), 0) || block->Created()) {
        // The client makes its block before its hello; one that does not exist is no client.
        VEK_LOG("SM block of client %lu not found\n", number);
        delete block;
        return;
    }
    {
        // The block was opened outside the lock; the lock covers only the lookup and the insert.
        MutexLock lock(m_tableMutex);
        if (m_clients.Find(DWORDKEY(number))) {
            delete block; // a repeated hello
            return;
        }
        m_clients.Add(DWORDKEY(number), block);
    }
    // The welcome is written straight to the client rather than through Send, so it is never
    // finished. AddRef and Release hold the packet for the length of the write.
    if (Packet* welcome = NewPacket(kWelcomeType, 0)) {
        welcome->AddRef();
        welcome->SetClientNumber(number);
        WriteToClient(number, welcome->Data(), welcome->WireLength());
        welcome->Release();
    }
}

// The entry is removed under the lock, but the block is deleted after the lock is released, so
// closing the mapping holds up no other table user. An unknown number does nothing, so a repeated
// goodbye has no effect.
void SharedMemoryServer::CloseClient(DWORD number)
{
    SharedMemory* block = nullptr;
    {
        MutexLock lock(m_tableMutex);
        HashItem<DWORDKEY, SharedMemory*>* item = m_clients.Find(DWORDKEY(number));
        if (!item)
            return;
        block = item->value;
        m_clients.Remove(item);
        delete item;
    }
    delete block;
}

// Called by Close after the receive thread has been joined, so no hello can add an entry during
// the sweep.
void SharedMemoryServer::CloseAllClients()
{
    MutexLock lock(m_tableMutex);
    while (HashItem<DWORDKEY, SharedMemory*>* item = m_clients.First()) {
        m_clients.Remove(item);
        delete item->value;
        delete item;
    }
}

// Returns true once the record is in the client's ring. It returns false for an unknown client,
// for a record larger than kMaxRecord that no amount of waiting can fit, or after kSendWaitMs with
// the ring still full. The unsigned DWORD subtraction keeps the elapsed time correct across a
// GetTickCount wrap.
bool SharedMemoryServer::WriteToClient(DWORD number, const void* bytes, uint32_t size)
{
    const DWORD start = GetTickCount();
    for (;;) {
        {
            MutexLock lock(m_tableMutex);
            HashItem<DWORDKEY, SharedMemory*>* item = m_clients.Find(DWORDKEY(number));
            if (!item) {
                VEK_LOG("SM packet for client %lu dropped: no such client\n", number);
                return false;
            }
            // Never wait for room under the lock: the receiving thread needs it for every hello and
            // goodbye, and other senders for their own clients.
            SharedMemory* block = item->value;
            // A zero wait: the write either fits now or fails without blocking while the lock is
            // held.
            if (block->SlotsInUse() < static_cast<LONG>(SharedMemory::kSlotCount)
                && block->Write(bytes, size, 0) == 1)
                return true;
            // An oversized record is refused at once instead of being retried until the deadline.
            if (size > SharedMemory::kMaxRecord)
                return false;
        }
        if (GetTickCount() - start >= kSendWaitMs) {
            VEK_LOG("SM packet for client %lu dropped: its ring stayed full\n", number);
            return false;
        }
        Sleep(kFullRingRetryMs);
    }
}

// AddRef holds the packet across WriteToClient, and Finish runs only after a successful write.
bool SharedMemoryServer::Send(Packet* packet)
{
    packet->AddRef();
    bool written = WriteToClient(packet->ClientNumber(), packet->Data(), packet->WireLength());
    if (written)
        packet->Finish();
    packet->Release();
    return written;
}
