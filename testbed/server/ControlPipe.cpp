#include "ControlPipe.h"

#include "../wtsapi32/SessionControl.h"
#include "ServerLog.h"

#include <vector>

namespace testbed {

namespace {

constexpr DWORD kRequestWaitMs = 3000; // a peer that connects and then says nothing is let go

// Runs one overlapped operation to its end: false on failure, time-out or stop.
bool Complete(HANDLE pipe, OVERLAPPED* ov, BOOL started, HANDLE stop, DWORD timeoutMs, DWORD* bytes)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    HANDLE waits[2] = {ov->hEvent, stop};
    if (WaitForMultipleObjects(2, waits, FALSE, timeoutMs) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, ov, bytes, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, ov, bytes, FALSE) != FALSE;
}

} // namespace

ControlPipe::ControlPipe(const std::wstring& name, Handler handler) : m_name(name), m_handler(std::move(handler)) {}

ControlPipe::~ControlPipe() { Stop(); }

HANDLE ControlPipe::CreateInstance()
{
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    const DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
    HANDLE pipe = CreateNamedPipeW(m_name.c_str(), openMode, pipeMode | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, kControlMessageMax, kControlMessageMax, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        pipe = CreateNamedPipeW(m_name.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES, kControlMessageMax,
                                kControlMessageMax, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        ServerLog("control pipe: CreateNamedPipe failed (%lu)", GetLastError());
    return pipe;
}

bool ControlPipe::Start()
{
    m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE first = CreateInstance();
    if (!m_stopEvent || first == INVALID_HANDLE_VALUE)
        return false;
    m_thread = std::thread([this, first] { Run(first); });
    return true;
}

void ControlPipe::Stop()
{
    if (m_thread.joinable()) {
        SetEvent(m_stopEvent.Get());
        m_thread.join();
    }
}

void ControlPipe::Run(HANDLE first)
{
    // A listening instance always exists: the next one is made before the current one is served,
    // so a caller never finds the name missing between two requests.
    Win32Handle next(first);
    Win32Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (WaitForSingleObject(m_stopEvent.Get(), 0) == WAIT_TIMEOUT) {
        Win32Handle current(next.Release());
        if (!current) {
            current.Reset(CreateInstance());
            if (!current) {
                WaitForSingleObject(m_stopEvent.Get(), 100);
                continue;
            }
        }
        OVERLAPPED ov = {};
        ov.hEvent = event.Get();
        ResetEvent(event.Get());
        DWORD bytes = 0;
        const BOOL connected = ConnectNamedPipe(current.Get(), &ov);
        if (!connected && GetLastError() != ERROR_PIPE_CONNECTED &&
            !Complete(current.Get(), &ov, FALSE, m_stopEvent.Get(), INFINITE, &bytes))
            continue; // stopped, or the caller gave up before it was served
        next.Reset(CreateInstance());
        Serve(current.Get());
        DisconnectNamedPipe(current.Get());
    }
}

void ControlPipe::Serve(HANDLE pipe)
{
    Win32Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov = {};
    ov.hEvent = event.Get();
    std::vector<char> buffer(kControlMessageMax);
    DWORD bytes = 0;
    if (!Complete(pipe, &ov, ReadFile(pipe, buffer.data(), kControlMessageMax, nullptr, &ov), m_stopEvent.Get(),
                  kRequestWaitMs, &bytes))
        return;
    const std::string request(buffer.data(), bytes);
    const std::string reply = m_handler(request);
    ServerLog("control: \"%s\" -> \"%s\"", request.c_str(), reply.c_str());
    ResetEvent(event.Get());
    if (!Complete(pipe, &ov, WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, &ov),
                  m_stopEvent.Get(), kRequestWaitMs, &bytes))
        return;
    // The reply is the caller's only once it has read it: disconnecting earlier throws it away.
    // The caller closes its end after reading, which ends this read.
    ResetEvent(event.Get());
    Complete(pipe, &ov, ReadFile(pipe, buffer.data(), kControlMessageMax, nullptr, &ov), m_stopEvent.Get(),
             kRequestWaitMs, &bytes);
}

} // namespace testbed
