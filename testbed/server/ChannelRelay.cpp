#include "ChannelRelay.h"

#include "ServerLog.h"

#include <pchannel.h>

#include <algorithm>

namespace testbed {

ChannelRelay::ChannelRelay(const std::string& channel, const std::wstring& pipeName, const ClientLink& link,
                           const std::wstring& holdFile)
    : m_channel(channel), m_pipeName(pipeName), m_link(link), m_holdFile(holdFile)
{
}

bool ChannelRelay::Held() const
{
    return !m_holdFile.empty() && GetFileAttributesW(m_holdFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ChannelRelay::~ChannelRelay() { Stop(false); }

bool ChannelRelay::Start()
{
    // One instance: the channel has one reader in the session. Remote clients are refused where
    // the system knows the flag.
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
    const DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
    HANDLE pipe = CreateNamedPipeW(m_pipeName.c_str(), openMode, pipeMode | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        pipe = CreateNamedPipeW(m_pipeName.c_str(), openMode, pipeMode, 1, kPipeBufferBytes, kPipeBufferBytes, 0,
                                nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        ServerLog("channel %s: CreateNamedPipe failed (%lu)", m_channel.c_str(), GetLastError());
        return false;
    }
    m_pipe.Reset(pipe);
    m_stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_queueEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!m_stopEvent || !m_queueEvent)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ChannelRelay::Stop(bool drain)
{
    if (m_thread.joinable()) {
        m_drain = drain;
        SetEvent(m_stopEvent.Get());
        m_thread.join();
    }
    m_pipe.Reset();
}

void ChannelRelay::FromClient(const uint8_t* data, uint32_t length)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.emplace_back(data, data + length);
    }
    SetEvent(m_queueEvent.Get());
}

void ChannelRelay::Forward(const std::vector<uint8_t>& message)
{
    if (message.empty()) {
        ServerLog("channel %s: the session wrote an empty message; nothing sent", m_channel.c_str());
        return;
    }
    const uint32_t total = static_cast<uint32_t>(message.size());
    for (uint32_t offset = 0; offset < total; offset += kChunkBytes) {
        const uint32_t length = std::min(kChunkBytes, total - offset);
        uint32_t flags = CHANNEL_FLAG_MIDDLE;
        if (offset == 0)
            flags |= CHANNEL_FLAG_FIRST;
        if (offset + length == total)
            flags |= CHANNEL_FLAG_LAST;
        const std::vector<uint8_t> payload = ChannelPayload(m_channel.c_str(), message.data() + offset, length);
        if (!m_link.Send(kChannelData, flags, total, payload.data(), static_cast<uint32_t>(payload.size()))) {
            ServerLog("channel %s: no client for a message of %u bytes; dropped", m_channel.c_str(), total);
            return;
        }
    }
}

// The relay thread: every pipe operation is overlapped, so one thread waits for the session's
// connection, its messages, the client's queued chunks and the stop request at once.
void ChannelRelay::Run()
{
    HANDLE pipe = m_pipe.Get();
    Win32Handle connectEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Win32Handle readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Win32Handle writeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED connectOv = {}, readOv = {}, writeOv = {};
    connectOv.hEvent = connectEvent.Get();
    readOv.hEvent = readEvent.Get();
    writeOv.hEvent = writeEvent.Get();
    std::vector<uint8_t> readBuffer(kPipeBufferBytes);
    std::vector<uint8_t> message;  // the session's message being gathered (longer than one read)
    std::vector<uint8_t> writing;  // the client chunk being written
    bool connecting = false, connected = false, reading = false, writingPending = false;
    // Client chunks wait while the hold file exists; the relay looks for it again every kHoldPollMs.
    constexpr DWORD kHoldPollMs = 50;
    bool holding = false;

    // Set when the session's end connected before the relay asked (ConnectNamedPipe then
    // completes at once, without the overlapped block).
    bool connectedAtOnce = false;
    auto beginConnect = [&] {
        ResetEvent(connectEvent.Get());
        connected = false;
        connecting = true;
        connectedAtOnce = false;
        if (ConnectNamedPipe(pipe, &connectOv)) {
            connectedAtOnce = true;
            SetEvent(connectEvent.Get());
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            connectedAtOnce = true;
            SetEvent(connectEvent.Get());
        } else if (error != ERROR_IO_PENDING) {
            ServerLog("channel %s: ConnectNamedPipe failed (%lu)", m_channel.c_str(), error);
            connecting = false;
        }
    };
    auto beginRead = [&]() -> bool {
        ResetEvent(readEvent.Get());
        reading = true;
        if (!ReadFile(pipe, readBuffer.data(), kPipeBufferBytes, nullptr, &readOv)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
                reading = false;
                return false;
            }
        }
        return true;
    };
    // The session closed its end (WTSVirtualChannelClose): wait for it to open the channel again.
    auto sessionGone = [&] {
        if (reading || writingPending) {
            CancelIo(pipe);
            DWORD ignored;
            if (reading)
                GetOverlappedResult(pipe, &readOv, &ignored, TRUE);
            if (writingPending)
                GetOverlappedResult(pipe, &writeOv, &ignored, TRUE);
        }
        reading = writingPending = false;
        message.clear();
        {
            // Chunks for the reader that left: the next reader starts a fresh packet.
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_queue.clear();
        }
        DisconnectNamedPipe(pipe);
        ServerLog("channel %s: the session closed the channel", m_channel.c_str());
        beginConnect();
    };
    // Completes the pending read; true when the pipe still works.
    auto finishRead = [&]() -> bool {
        DWORD bytes = 0;
        reading = false;
        const BOOL ok = GetOverlappedResult(pipe, &readOv, &bytes, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error != ERROR_MORE_DATA)
            return false;
        message.insert(message.end(), readBuffer.begin(), readBuffer.begin() + bytes);
        if (ok) { // the message is complete
            Forward(message);
            message.clear();
        }
        return beginRead();
    };
    auto beginWrite = [&] {
        if (!connected || writingPending)
            return;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_queue.empty())
                return;
            if (Held()) {
                if (!holding)
                    ServerLog("channel %s: client data held (hold file present)", m_channel.c_str());
                holding = true;
                return;
            }
            if (holding)
                ServerLog("channel %s: client data released (%u chunks waited)", m_channel.c_str(),
                          static_cast<unsigned>(m_queue.size()));
            holding = false;
            writing = std::move(m_queue.front());
            m_queue.pop_front();
        }
        ResetEvent(writeEvent.Get());
        writingPending = true;
        if (!WriteFile(pipe, writing.data(), static_cast<DWORD>(writing.size()), nullptr, &writeOv) &&
            GetLastError() != ERROR_IO_PENDING) {
            ServerLog("channel %s: WriteFile failed (%lu)", m_channel.c_str(), GetLastError());
            writingPending = false;
        }
    };

    beginConnect();
    for (;;) {
        HANDLE waits[4];
        DWORD count = 0;
        waits[count++] = m_stopEvent.Get();
        const DWORD connectIndex = connecting ? count : MAXDWORD;
        if (connecting)
            waits[count++] = connectEvent.Get();
        const DWORD readIndex = reading ? count : MAXDWORD;
        if (reading)
            waits[count++] = readEvent.Get();
        const DWORD writeIndex = writingPending ? count : MAXDWORD;
        if (writingPending)
            waits[count++] = writeEvent.Get();
        const DWORD queueIndex = count;
        waits[count++] = m_queueEvent.Get();

        const DWORD which = WaitForMultipleObjects(count, waits, FALSE, holding ? kHoldPollMs : INFINITE) - WAIT_OBJECT_0;
        if (which == 0)
            break;
        if (which == WAIT_TIMEOUT) {
            beginWrite();
            continue;
        }
        if (which == connectIndex) {
            DWORD ignored;
            connecting = false;
            if (connectedAtOnce || GetOverlappedResult(pipe, &connectOv, &ignored, FALSE)) {
                connected = true;
                ServerLog("channel %s: the session opened the channel", m_channel.c_str());
                if (!beginRead())
                    sessionGone();
                beginWrite();
            } else {
                ServerLog("channel %s: connection failed (%lu)", m_channel.c_str(), GetLastError());
                Sleep(50);
                beginConnect();
            }
        } else if (which == readIndex) {
            if (!finishRead())
                sessionGone();
        } else if (which == writeIndex) {
            DWORD bytes = 0;
            writingPending = false;
            if (!GetOverlappedResult(pipe, &writeOv, &bytes, FALSE)) {
                sessionGone();
                continue;
            }
            beginWrite();
        } else if (which == queueIndex) {
            beginWrite();
        } else {
            ServerLog("channel %s: wait failed (%lu)", m_channel.c_str(), GetLastError());
            break;
        }
    }

    // Forward what the session wrote before the end (its last answers before a log-off), as long
    // as more keeps arriving promptly.
    while (m_drain && reading && WaitForSingleObject(readEvent.Get(), 200) == WAIT_OBJECT_0) {
        if (!finishRead())
            break;
    }
    if (reading || writingPending || connecting) {
        CancelIo(pipe);
        DWORD ignored;
        if (reading)
            GetOverlappedResult(pipe, &readOv, &ignored, TRUE);
        if (writingPending)
            GetOverlappedResult(pipe, &writeOv, &ignored, TRUE);
        if (connecting && !connectedAtOnce)
            GetOverlappedResult(pipe, &connectOv, &ignored, TRUE);
    }
    if (connected)
        DisconnectNamedPipe(pipe);
}

} // namespace testbed
