/*
 * Opens the named pipe whose path is the pipe prefix plus the connection name, retrying while the
 * server is busy, and sets message read mode. In receive mode it starts a reader thread. Send
 * writes one packet with an overlapped completion routine and blocks in alertable waits until that
 * completion has run. Close and the destructor signal the stop event, which ends the reader and
 * also a sender still waiting.
 */
#include <libcommon/NamedPipeClient.h>

#include "PipeMessages.h"
#include "TransportIo.h"

#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>

namespace {
constexpr DWORD kBusyWaitMs = 20000;

// The process-wide send event: signalled by every client write completion, waited for by the
// sender after its completion ran.
HANDLE SendEvent()
{
    // An auto-reset event, made once per process on the first call.
    static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

VOID CALLBACK ClientWriteDone(DWORD error, DWORD, LPOVERLAPPED overlapped)
{
    CompleteWriteRequest(reinterpret_cast<WriteRequest*>(overlapped), error);
    SetEvent(SendEvent());
}
}

NamedPipeClient::NamedPipeClient() : m_pipe(INVALID_HANDLE_VALUE), m_stopEvent(nullptr), m_readThread(nullptr)
{
    // Called here so the event exists before any write completion can signal it.
    SendEvent();
}

NamedPipeClient::~NamedPipeClient()
{
    // The reader is always waited for here, even when Close did not wait, before the pipe handle
    // and stop event it uses are closed.
    Connection::Close();
    StopReader(true);
    if (m_pipe != INVALID_HANDLE_VALUE)
        CloseHandle(m_pipe);
    if (m_stopEvent)
        CloseHandle(m_stopEvent);
}

int NamedPipeClient::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    m_pipeName = String("\\\\.\\pipe\\") + Name();

    for (;;) {
        m_pipe = CreateFileA(m_pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (m_pipe != INVALID_HANDLE_VALUE)
            break;
        DWORD error = GetLastError();
        VEK_LOG("NamedPipeClient::Connect failed with code 0x%x\n", static_cast<unsigned>(error));
        // Only a busy pipe is retried; any other failure ends Init with 0 at once.
        if (error != ERROR_PIPE_BUSY) {
            SetActive(false);
            return 0;
        }
        // Waits up to 20 seconds for a free instance, which another client may still take first,
        // hence the loop.
        if (!WaitNamedPipeA(m_pipeName.c_str(), kBusyWaitMs)) {
            ReportError("Pipe.OpenBusy", {m_pipeName, SystemErrorText(ERROR_PIPE_BUSY),
                                          String::FromNumber(ERROR_PIPE_BUSY), String::FromNumber(kBusyWaitMs / 1000)});
            SetActive(false);
            return 0;
        }
    }

    // The client's handle starts in byte read mode; after this each read returns whole messages.
    DWORD readMode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(m_pipe, &readMode, nullptr, nullptr)) {
        DWORD error = GetLastError();
        ReportError("Pipe.State", {m_pipeName, SystemErrorText(error), String::FromNumber(error)});
        CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
        SetActive(false);
        return 0;
    }

    if (!m_stopEvent)
        m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Reset so that a stop signalled by an earlier Close does not end the new reader at once.
    ResetEvent(m_stopEvent);
    if (mode & kModeReceive)
        m_readThread = StartTransportThread(ReadMain, this);
    return 1;
}

DWORD WINAPI NamedPipeClient::ReadMain(LPVOID param)
{
    NamedPipeClient* self = static_cast<NamedPipeClient*>(param);
    ReadPipeMessages(self->m_pipe, self->m_stopEvent, self, self->m_buffer);
    return 0;
}

void NamedPipeClient::StopReader(bool wait)
{
    if (m_stopEvent)
        SetEvent(m_stopEvent);
    if (wait)
        JoinTransportThread(m_readThread);
}

int NamedPipeClient::Close()
{
    Connection::Close();
    // Without mode bit 1 Close does not wait; the destructor still does before the object goes.
    bool wait = (Mode() & kModeStopOnClose) != 0 || !m_readThread;
    StopReader(wait);
    if (wait && m_pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
    }
    return 0;
}

bool NamedPipeClient::Send(Packet* packet)
{
    if (m_pipe == INVALID_HANDLE_VALUE)
        return false;
    // CompleteWriteRequest is given this flag; it lives on this stack, so Send must not return
    // before the completion has run.
    volatile LONG completed = 0;
    WriteRequest* request = NewWriteRequest(packet, &completed);
    if (!WriteFileEx(m_pipe, packet->Data(), packet->WireLength(), &request->overlapped, ClientWriteDone)) {
        VEK_LOG("WriteFileEx failed with code 0x%lx\n", GetLastError());
        AbandonWriteRequest(request);
        return false;
    }
    // The completion runs on this thread, at an alertable wait. Close cancels a write the server
    // never takes, so a sender cannot hang on a peer that stopped reading.
    while (!completed) {
        DWORD waited = WaitForSingleObjectEx(m_stopEvent, INFINITE, TRUE);
        // The wait ended without a completion, as when the stop event is signalled: the write is
        // cancelled, and the thread still sleeps alertably until the cancelled completion has run.
        if (waited != WAIT_IO_COMPLETION && !completed) {
            CancelIo(m_pipe);
            while (!completed)
                SleepEx(INFINITE, TRUE);
        }
    }
    // The completion signalled the auto-reset event before this wait, so this takes that signal.
    WaitForSingleObject(SendEvent(), INFINITE);
    return true;
}
