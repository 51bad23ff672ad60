#pragma once
// The channel host of the testbed: what an RDP client gives its virtual-channel plug-ins. It
// calls a plug-in's VirtualChannelEntry with CHANNEL_ENTRY_POINTS of version 1 and serves the four
// channel functions; the data goes to and comes from the stand-in terminal server through a chunk
// sink and Receive (SessionLink.h binds both to the testbed link). Test infrastructure only.
//
// What a plug-in can rely on, as with the real client:
//   - VirtualChannelInit works only inside VirtualChannelEntry and sets CHANNEL_OPTION_INITIALIZED
//     in every channel definition it accepts.
//   - Init events: INITIALIZED after VirtualChannelEntry returned TRUE, then CONNECTED,
//     DISCONNECTED (once per connection; every open channel is closed by it) and TERMINATED.
//   - Every plug-in callback (init events and open events) runs on ONE delivery thread, in the
//     order things happened; received data arrives in chunks of at most 1600 bytes flagged
//     FIRST / MIDDLE / LAST with the message's total length.
//   - VirtualChannelWrite only queues: the buffer is read later by the writer thread (a plug-in
//     that frees it before the completion reads garbage, as with the real client), and every
//     accepted write gets exactly one CHANNEL_EVENT_WRITE_COMPLETE or, when its channel is closed
//     or disconnected first, CHANNEL_EVENT_WRITE_CANCELLED, never from inside the write call.
//   - VirtualChannelClose returns at once: it never waits for the delivery thread, so a plug-in
//     may call it from an event procedure or while holding a lock its event procedure takes.
//
// Only one ChannelHost may exist at a time in a process: the entry points carry no context.
//
// Tests force results: InjectError(call, code, count) makes the next count calls of Init / Open /
// Write / Close return code without any effect (no channel, no handle, no write, no close).

#include <windows.h>
#ifndef _stdcall
#define _stdcall __stdcall // cchannel.h spells it the GNU way; the build is strict C++17
#endif
#include <cchannel.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testbed {

enum class ChannelCall { Init, Open, Write, Close };

// The error codes each channel function is documented to return (besides CHANNEL_RC_OK).
std::vector<UINT> DocumentedErrors(ChannelCall call);
const char* ChannelCallName(ChannelCall call);
const char* ChannelResultName(UINT code);
const char* InitEventName(UINT event);

class ChannelHost {
public:
    static constexpr uint32_t kChunkBytes = CHANNEL_CHUNK_LENGTH; // 1600
    static constexpr uint32_t kProtocolVersion = VIRTUAL_CHANNEL_VERSION_WIN2000;

    // One chunk for the server side of a channel: at most 1600 bytes, CHANNEL_FLAG_FIRST/LAST,
    // total = the whole write's length. False when it could not be sent (the write is then
    // cancelled).
    using ChunkSink = std::function<bool(const std::string& channel, const uint8_t* data, uint32_t length,
                                         uint32_t flags, uint32_t total)>;
    // A line for the owner's event log (called on the host's threads).
    using Logger = std::function<void(const std::string& line)>;

    struct Stats {
        uint64_t writes = 0;          // VirtualChannelWrite calls accepted
        uint64_t completed = 0;       // CHANNEL_EVENT_WRITE_COMPLETE delivered
        uint64_t cancelled = 0;       // CHANNEL_EVENT_WRITE_CANCELLED delivered
        uint64_t chunksOut = 0;       // chunks given to the sink
        uint64_t chunksIn = 0;        // DATA_RECEIVED events delivered
        uint64_t bytesIn = 0;
        uint64_t droppedIn = 0;       // received chunks for a channel that was not open
        uint32_t deliveryThreads = 0; // distinct threads that ran plug-in callbacks (1)
    };

    ChannelHost();
    // Shutdown(), then forgets the process-wide registration.
    ~ChannelHost();
    ChannelHost(const ChannelHost&) = delete;
    ChannelHost& operator=(const ChannelHost&) = delete;

    void SetLogger(Logger logger);
    void SetChunkSink(ChunkSink sink);

    // Loads the plug-in by path and calls its VirtualChannelEntry. False (and the module freed)
    // when it cannot be loaded, has no VirtualChannelEntry, or the entry returns FALSE.
    bool LoadPlugin(const std::wstring& path, std::string* error = nullptr);
    // The same for an entry function already in the process (tests).
    bool CallEntry(PVIRTUALCHANNELENTRY entry);
    HMODULE Module() const { return m_module; }
    // Channel names registered by VirtualChannelInit, in order.
    std::vector<std::string> ChannelNames() const;

    // The connection's life, applied in order on the delivery thread. Connected sends CONNECTED
    // (again after a disconnection); Disconnected closes every open channel, cancels its pending
    // writes and sends DISCONNECTED when connected; Terminated disconnects first when needed and
    // sends TERMINATED once. Later calls after TERMINATED are ignored.
    void Connected();
    void Disconnected();
    void Terminated();
    // One chunk from the server for a channel; longer chunks are cut to 1600 bytes, keeping FIRST
    // on the first piece and LAST on the last. Delivered when the channel is open at that point
    // of the delivery order, dropped otherwise.
    void Receive(const std::string& channel, const uint8_t* data, uint32_t length, uint32_t flags, uint32_t total);

    // Waits until everything queued so far has been delivered and written; false after timeoutMs.
    bool Drain(DWORD timeoutMs);
    // Terminated (when not yet), cancels what is still pending, drains (at most timeoutMs), stops
    // the threads and frees the module it loaded. A delivery thread still stuck in the plug-in
    // after the time-out is left running and the module stays loaded.
    void Shutdown(DWORD timeoutMs = 10000);

    // Test control.
    void InjectError(ChannelCall call, UINT code, int count = 1);
    void ClearInjectedErrors();
    Stats GetStats() const;

    // The process's host (the entry points use it).
    static ChannelHost* Current();

    // The entry points handed to the plug-in.
    static UINT VCAPITYPE EntryInit(LPVOID* initHandle, PCHANNEL_DEF channels, INT count, ULONG version,
                                    PCHANNEL_INIT_EVENT_FN proc);
    static UINT VCAPITYPE EntryOpen(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc);
    static UINT VCAPITYPE EntryClose(DWORD openHandle);
    static UINT VCAPITYPE EntryWrite(DWORD openHandle, LPVOID data, ULONG length, LPVOID userData);

private:
    struct InitRecord;
    struct OpenChannel {
        DWORD handle = 0;
        InitRecord* init = nullptr;
        std::string name;
        PCHANNEL_OPEN_EVENT_FN proc = nullptr;
        bool open = false;
    };
    struct PendingWrite {
        uint64_t id = 0;
        DWORD handle = 0;
        std::string channel;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        void* userData = nullptr;
        PCHANNEL_OPEN_EVENT_FN proc = nullptr;
    };
    struct Event; // an item of the delivery queue

    UINT Init(LPVOID* initHandle, PCHANNEL_DEF channels, INT count, ULONG version, PCHANNEL_INIT_EVENT_FN proc);
    UINT Open(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc);
    UINT Close(DWORD openHandle);
    UINT Write(DWORD openHandle, LPVOID data, ULONG length, LPVOID userData);

    bool TakeInjected(ChannelCall call, UINT* code);
    void Log(const std::string& line);
    void Post(std::unique_ptr<Event> event);
    void PostWriteEvent(const PendingWrite& write, UINT event);
    // Lock held: every pending write of the handle becomes a cancellation.
    void CancelPendingLocked(DWORD handle);
    void CloseAllLocked(const char* why);
    static DWORD WINAPI DeliveryThread(LPVOID self);
    static DWORD WINAPI WriterThread(LPVOID self);
    void DeliveryMain();
    void WriterMain();
    void Deliver(Event& event);
    void StartThreads();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Logger m_logger;
    ChunkSink m_sink;
    HMODULE m_module = nullptr;
    DWORD m_entryThread = 0; // the thread inside VirtualChannelEntry, 0 outside it
    InitRecord* m_entryInit = nullptr;
    std::vector<std::unique_ptr<InitRecord>> m_inits;
    std::map<DWORD, OpenChannel> m_channels; // every handle ever given out
    DWORD m_nextHandle = 0x100;
    enum class State { Idle, Connected, Disconnected, Terminated } m_state = State::Idle;
    bool m_terminatePosted = false;
    std::deque<std::unique_ptr<Event>> m_events;
    bool m_delivering = false;
    std::deque<PendingWrite> m_writes;
    bool m_writing = false;
    uint64_t m_nextWriteId = 1;
    bool m_stopping = false;
    // Win32 threads: Shutdown waits for them with a time-out.
    HANDLE m_delivery = nullptr;
    HANDLE m_writer = nullptr;
    DWORD m_deliveryThreadId = 0;
    struct Injection {
        UINT code = CHANNEL_RC_OK;
        int count = 0; // calls left; -1: every call
    } m_injected[4];
    Stats m_stats;
    std::vector<DWORD> m_callbackThreads;
};

} // namespace testbed
