#pragma once
// One static virtual channel of the session while a client is attached: the server end of a
// message-mode named pipe that the session's stand-in wtsapi32 connects to.
//
// Client to session: every chunk the client sent (<= 1600 bytes) is written as ONE pipe message,
// in order; the session's VirtualChannelServer reads 1600 bytes at a time and puts the packet
// together by the length word of its first chunk, as it does on a real server. Chunks that arrive
// before the session opened the channel wait for it.
// Session to client: each pipe message (one whole packet, the session's WriteFileEx) is cut into
// chunks of at most 1600 bytes flagged FIRST / MIDDLE / LAST, each carrying the message's total.
//
// A hold file (optional): while it exists, client chunks stay queued; they are written, in order,
// once it is gone.
// A relay lives for one attachment of a client: the server makes fresh ones (fresh pipe names)
// for a reconnection and stops the old ones, which closes their pipes so that the session's
// pending reads fail as they do when a real client goes away.
#include "ClientLink.h"
#include "Win32Handle.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class ChannelRelay {
public:
    static constexpr uint32_t kChunkBytes = 1600;    // CHANNEL_CHUNK_LENGTH
    static constexpr DWORD kPipeBufferBytes = 65536;

    ChannelRelay(const std::string& channel, const std::wstring& pipeName, const ClientLink& link,
                 const std::wstring& holdFile = std::wstring());
    ~ChannelRelay();
    ChannelRelay(const ChannelRelay&) = delete;
    ChannelRelay& operator=(const ChannelRelay&) = delete;

    // Creates the pipe and starts the relay thread; false (error in GetLastError) when the pipe
    // cannot be made.
    bool Start();
    // Ends the relay: messages the session already wrote are still forwarded (drain), then the
    // pipe is closed. Idempotent.
    void Stop(bool drain);

    // One client chunk, to be written as one pipe message.
    void FromClient(const uint8_t* data, uint32_t length);

    const std::string& Channel() const { return m_channel; }
    const std::wstring& PipeName() const { return m_pipeName; }

private:
    void Run();
    void Forward(const std::vector<uint8_t>& message);
    bool Held() const;

    const std::string m_channel;
    const std::wstring m_pipeName;
    const ClientLink& m_link;
    const std::wstring m_holdFile;
    Win32Handle m_pipe;
    Win32Handle m_stopEvent;
    Win32Handle m_queueEvent;
    bool m_drain = false;
    std::mutex m_queueLock;
    std::deque<std::vector<uint8_t>> m_queue;
    std::thread m_thread;
};

} // namespace testbed
