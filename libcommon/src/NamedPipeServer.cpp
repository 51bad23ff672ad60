#include <libcommon/NamedPipeServer.h>

#include "PipeMessages.h"
#include "TransportIo.h"

#include <libcommon/ClientNumber.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>
#include <libcommon/PacketRef.h>

namespace {
constexpr uint32_t kClientBuckets = 128;

VOID CALLBACK ServerWriteDone(DWORD error, DWORD, LPOVERLAPPED overlapped)
{
    CompleteWriteRequest(reinterpret_cast<WriteRequest*>(overlapped), error);
}
}

struct NamedPipeServer::Client : ClientTable::Record {
    NamedPipeServer* server;
    HANDLE pipe; // closed by the read thread at its end, after leaving the clients table
    BYTE buffer[kPipeBufferBytes];
};

NamedPipeServer::NamedPipeServer()
    : m_clients(kClientBuckets), m_stopEvent(nullptr), m_acceptThread(nullptr)
{
}

NamedPipeServer::~NamedPipeServer()
{
    Close();
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

int NamedPipeServer::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    m_pipeName = String("\\\\.\\pipe\\") + Name();
    if (!m_stopEvent)
        m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(m_stopEvent);
    m_acceptThread = StartTransportThread(AcceptMain, this);
    if (!m_acceptThread) {
        SetActive(false);
        return 0;
    }
    return 1;
}

int NamedPipeServer::Close()
{
    Connection::Close();
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    // The threads use this object: all of them end before Close returns, so the owner may delete
    // it right after.
    JoinTransportThread(m_acceptThread);
    m_clients.Reap(true);
    return 0;
}

DWORD WINAPI NamedPipeServer::AcceptMain(LPVOID param)
{
    static_cast<NamedPipeServer*>(param)->AcceptLoop();
    return 0;
}

void NamedPipeServer::AcceptLoop()
{
    HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!connected)
        return;
    while (IsActive() && WaitForSingleObject(m_stopEvent, 0) != WAIT_OBJECT_0) {
        HANDLE pipe = CreateNamedPipeA(m_pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                       PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            ReportError("Pipe.Create", {m_pipeName});
            break;
        }
        m_clients.Reap(false);

        OVERLAPPED overlapped{};
        overlapped.hEvent = connected;
        ResetEvent(connected);
        bool ok = ConnectNamedPipe(pipe, &overlapped) != FALSE;
        DWORD error = ok ? 0 : GetLastError();
        if (error == ERROR_IO_PENDING) {
            // Alertable: the completions of the welcome packets this thread wrote run here.
            HANDLE waits[2] = {connected, m_stopEvent};
            DWORD waited;
            do
                waited = WaitForMultipleObjectsEx(2, waits, FALSE, INFINITE, TRUE);
            while (waited == WAIT_IO_COMPLETION);
            if (waited != WAIT_OBJECT_0) {
                DWORD ignored;
                CancelIo(pipe);
                GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
                CloseHandle(pipe);
                break;
            }
            DWORD ignored;
            error = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) ? 0 : GetLastError();
        }
        // A client that connected between CreateNamedPipe and ConnectNamedPipe is reported as
        // ERROR_PIPE_CONNECTED: that is a connected client, not a failure.
        if (error && error != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        if (!AddClient(pipe)) {
            ReportError("Pipe.Thread", {m_pipeName});
            break;
        }
    }
    CloseHandle(connected);
}

bool NamedPipeServer::AddClient(HANDLE pipe)
{
    Client* client = new Client();
    client->server = this;
    client->number = static_cast<DWORD>(NextClientNumber());
    client->pipe = pipe;
    m_clients.Route(client);

    // The welcome comes first: the read thread starts only afterwards.
    Packet* welcome = NewPacket(kWelcomeType, 0);
    if (welcome) {
        welcome->SetClientNumber(client->number);
        SendPacket(welcome);
    }

    if (!m_clients.StartReader(client, ReadMain)) {
        CloseHandle(client->pipe);
        delete client;
        return false;
    }
    return true;
}

DWORD WINAPI NamedPipeServer::ReadMain(LPVOID param)
{
    Client* client = static_cast<Client*>(static_cast<ClientTable::Record*>(param));
    NamedPipeServer* server = client->server;
    ReadPipeMessages(client->pipe, server->m_stopEvent, server, client->buffer);
    // Out of the table before the handle is closed: a sender must never write to a handle that
    // may already belong to something else.
    server->m_clients.Unroute(client->number);
    CloseHandle(client->pipe);
    client->pipe = nullptr;
    return 0;
}

bool NamedPipeServer::Send(Packet* packet)
{
    WriteRequest* request = NewWriteRequest(packet);
    bool started = false;
    bool routed = m_clients.WithClient(packet->ClientNumber(), [&](ClientTable::Record* record) {
        Client* client = static_cast<Client*>(record);
        started = WriteFileEx(client->pipe, packet->Data(), packet->WireLength(), &request->overlapped,
                              ServerWriteDone) != FALSE;
        if (!started)
            VEK_LOG("WriteFileEx to client %lu failed with code 0x%lx\n", client->number, GetLastError());
    });
    if (!routed) {
        AbandonWriteRequest(request);
        ReportError("Pipe.RoutingError");
        return false;
    }
    if (!started) {
        AbandonWriteRequest(request);
        return false;
    }
    // A write into the pipe's buffer has normally finished already: let its completion run now
    // rather than at some later wait of the caller's.
    SleepEx(0, TRUE);
    return true;
}
