/*
 * Stands in for the client side of the RDP static virtual channel API so that a channel plug-in
 * DLL can run inside a test process. LoadPlugin calls the plug-in's VirtualChannelEntry with entry
 * points that forward to the one current host, and the host keeps registrations, open channels,
 * queued writes, events and counters under the single mutex m_lock. The writer thread hands each
 * queued write to the chunk sink in chunks and then queues its completion; the delivery thread
 * runs every queued event and calls the plug-in's procedures with the lock released. Test code
 * drives the link with Connected, Disconnected, Terminated and Receive, may inject failures, waits
 * with Drain and ends with Shutdown, which stops both threads before the module is freed.
 */
#include "ChannelHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace testbed {

namespace {

// The host that the static entry points forward to. The plug-in receives bare function pointers
// with no context, so a process-wide pointer is the only way back to an instance.
std::atomic<ChannelHost*> g_current{nullptr};

// Compares lengths first and then compares case-insensitively, so "Chan" matches "CHAN" but never
// "Chan2". Channel names are matched this way everywhere in the host.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Format(const char* format, ...)
{
    // Log lines longer than 511 characters are cut short, because vsnprintf truncates and always
    // writes the terminating zero.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// What the data of CHANNEL_EVENT_CONNECTED carries: the server's name.
const char kServerName[] = "testbed";

} // namespace

// The result codes that the channel API can return for each call. Error-injection tests can pick
// their codes from these lists.
std::vector<UINT> DocumentedErrors(ChannelCall call)
{
    switch (call) {
    case ChannelCall::Init:
        return {CHANNEL_RC_ALREADY_INITIALIZED, CHANNEL_RC_ALREADY_CONNECTED, CHANNEL_RC_BAD_CHANNEL,
                CHANNEL_RC_BAD_INIT_HANDLE, CHANNEL_RC_BAD_PROC, CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY,
                CHANNEL_RC_TOO_MANY_CHANNELS};
    case ChannelCall::Open:
        return {CHANNEL_RC_ALREADY_OPEN, CHANNEL_RC_BAD_CHANNEL_HANDLE, CHANNEL_RC_BAD_INIT_HANDLE,
                CHANNEL_RC_BAD_PROC, CHANNEL_RC_NOT_CONNECTED, CHANNEL_RC_UNKNOWN_CHANNEL_NAME};
    case ChannelCall::Write:
        return {CHANNEL_RC_BAD_CHANNEL_HANDLE, CHANNEL_RC_NOT_CONNECTED, CHANNEL_RC_NOT_OPEN, CHANNEL_RC_NULL_DATA,
                CHANNEL_RC_ZERO_LENGTH, CHANNEL_RC_NO_MEMORY, CHANNEL_RC_UNKNOWN_CHANNEL_NAME};
    case ChannelCall::Close:
        return {CHANNEL_RC_BAD_CHANNEL_HANDLE, CHANNEL_RC_NOT_OPEN, CHANNEL_RC_NOT_CONNECTED};
    }
    return {};
}

const char* ChannelCallName(ChannelCall call)
{
    switch (call) {
    case ChannelCall::Init:
        return "VirtualChannelInit";
    case ChannelCall::Open:
        return "VirtualChannelOpen";
    case ChannelCall::Write:
        return "VirtualChannelWrite";
    case ChannelCall::Close:
        return "VirtualChannelClose";
    }
    return "?";
}

const char* ChannelResultName(UINT code)
{
    // Indexed by the code itself, so the order must match the CHANNEL_RC_* values from 0
    // (CHANNEL_RC_OK) through 17 (CHANNEL_RC_ZERO_LENGTH). Any larger code gives "CHANNEL_RC_?".
    static const char* const kNames[] = {"CHANNEL_RC_OK",
                                         "CHANNEL_RC_ALREADY_INITIALIZED",
                                         "CHANNEL_RC_NOT_INITIALIZED",
                                         "CHANNEL_RC_ALREADY_CONNECTED",
                                         "CHANNEL_RC_NOT_CONNECTED",
                                         "CHANNEL_RC_TOO_MANY_CHANNELS",
                                         "CHANNEL_RC_BAD_CHANNEL",
                                         "CHANNEL_RC_BAD_CHANNEL_HANDLE",
                                         "CHANNEL_RC_NO_BUFFER",
                                         "CHANNEL_RC_BAD_INIT_HANDLE",
                                         "CHANNEL_RC_NOT_OPEN",
                                         "CHANNEL_RC_BAD_PROC",
                                         "CHANNEL_RC_NO_MEMORY",
                                         "CHANNEL_RC_UNKNOWN_CHANNEL_NAME",
                                         "CHANNEL_RC_ALREADY_OPEN",
                                         "CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY",
                                         "CHANNEL_RC_NULL_DATA",
                                         "CHANNEL_RC_ZERO_LENGTH"};
    return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "CHANNEL_RC_?";
}

const char* InitEventName(UINT event)
{
    switch (event) {
    case CHANNEL_EVENT_INITIALIZED:
        return "INITIALIZED";
    case CHANNEL_EVENT_CONNECTED:
        return "CONNECTED";
    case CHANNEL_EVENT_V1_CONNECTED:
        return "V1_CONNECTED";
    case CHANNEL_EVENT_DISCONNECTED:
        return "DISCONNECTED";
    case CHANNEL_EVENT_TERMINATED:
        return "TERMINATED";
    default:
        return "?";
    }
}

// A plug-in's VirtualChannelInit: its event procedure and its channels. Its address is the init
// handle; records live as long as the host.
struct ChannelHost::InitRecord {
    // Receives every init event; the plug-in gets the record's address back as the init handle
    // argument.
    PCHANNEL_INIT_EVENT_FN proc = nullptr;
    // Names as the plug-in spelled them. Open and data delivery match them case-insensitively and
    // always report this spelling.
    std::vector<std::string> names;
    bool live = false; // VirtualChannelEntry returned TRUE
};

// One unit of work for the delivery thread. Only the members listed against its kind are
// meaningful, and the queue owns each event through a unique_ptr until Deliver has finished with
// it.
struct ChannelHost::Event {
    enum Kind { kInitialized, kConnect, kDisconnect, kTerminate, kData, kWriteDone } kind;
    InitRecord* init = nullptr;          // kInitialized
    std::string channel;                 // kData
    std::vector<uint8_t> data;           // kData
    uint32_t flags = 0, total = 0;       // kData
    PendingWrite write;                  // kWriteDone
    UINT writeEvent = 0;                 // kWriteDone
    explicit Event(Kind k) : kind(k) {}
};

ChannelHost::ChannelHost()
{
    ChannelHost* expected = nullptr;
    // Only the first host becomes current, and the destructor clears the pointer only when it
    // still points to that same instance. A second host is fully built, but none of its entry
    // points are ever reached.
    if (!g_current.compare_exchange_strong(expected, this))
        OutputDebugStringA("testbed: a second ChannelHost in one process; the entry points serve the first\n");
    // Threads start at construction, so events posted before a plug-in is loaded simply wait in
    // the queue.
    StartThreads();
}

ChannelHost::~ChannelHost()
{
    Shutdown();
    ChannelHost* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

ChannelHost* ChannelHost::Current() { return g_current.load(); }

void ChannelHost::SetLogger(Logger logger)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_logger = std::move(logger);
}

void ChannelHost::SetChunkSink(ChunkSink sink)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = std::move(sink);
}

void ChannelHost::Log(const std::string& line)
{
    // Called with or without m_lock: the logger only writes a file.
    if (m_logger)
        m_logger(line);
}

void ChannelHost::StartThreads()
{
    // The delivery thread's id is stored so that Drain and Shutdown can tell when they are being
    // called from inside a plug-in callback.
    m_delivery = CreateThread(nullptr, 0, &ChannelHost::DeliveryThread, this, 0, &m_deliveryThreadId);
    m_writer = CreateThread(nullptr, 0, &ChannelHost::WriterThread, this, 0, nullptr);
}

bool ChannelHost::LoadPlugin(const std::wstring& path, std::string* error)
{
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        if (error)
            *error = Format("LoadLibrary failed (%lu)", GetLastError());
        return false;
    }
    auto entry = reinterpret_cast<PVIRTUALCHANNELENTRY>(GetProcAddress(module, "VirtualChannelEntry"));
    if (!entry) {
        FreeLibrary(module);
        if (error)
            *error = "no VirtualChannelEntry export";
        return false;
    }
    // CallEntry has already queued nothing unless the entry returned TRUE, so a refused plug-in
    // leaves no pending event behind.
    if (!CallEntry(entry)) {
        // The real client drops a plug-in whose entry refuses.
        FreeLibrary(module);
        if (error)
            *error = "VirtualChannelEntry returned FALSE";
        return false;
    }
    m_module = module;
    return true;
}

bool ChannelHost::CallEntry(PVIRTUALCHANNELENTRY entry)
{
    // On the stack and valid only during the call, as with the real client: a plug-in keeps a copy.
    CHANNEL_ENTRY_POINTS points = {};
    // cbSize and the protocol version let the plug-in check which form of the entry-point
    // structure it was given.
    points.cbSize = sizeof(points);
    points.protocolVersion = kProtocolVersion;
    points.pVirtualChannelInit = &ChannelHost::EntryInit;
    points.pVirtualChannelOpen = &ChannelHost::EntryOpen;
    points.pVirtualChannelClose = &ChannelHost::EntryClose;
    points.pVirtualChannelWrite = &ChannelHost::EntryWrite;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Init compares the calling thread with m_entryThread, so VirtualChannelInit succeeds only
        // while this entry call is running on this thread, as the real client enforces.
        m_entryThread = GetCurrentThreadId();
        m_entryInit = nullptr;
    }
    const BOOL ok = entry(&points);
    InitRecord* init = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entryThread = 0;
        // m_entryInit is the record that Init created during this call, if any. It is taken and
        // cleared under the lock so that a later entry call starts clean.
        init = m_entryInit;
        m_entryInit = nullptr;
        if (init)
            init->live = ok != FALSE;
    }
    Log(Format("VirtualChannelEntry -> %d%s", ok, init ? "" : " (no VirtualChannelInit)"));
    if (ok && init) {
        // INITIALIZED is queued rather than called from here, so the plug-in receives it on the
        // delivery thread after its entry function has returned.
        auto event = std::make_unique<Event>(Event::kInitialized);
        event->init = init;
        Post(std::move(event));
    }
    return ok != FALSE;
}

std::vector<std::string> ChannelHost::ChannelNames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> names;
    for (const auto& init : m_inits) {
        // Registrations from entries that failed are skipped.
        if (init->live)
            names.insert(names.end(), init->names.begin(), init->names.end());
    }
    return names;
}

void ChannelHost::InjectError(ChannelCall call, UINT code, int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // count 0 disables the injection. A positive count fails that many calls, and a negative count
    // fails every call, because TakeInjected decrements only positive counts.
    m_injected[static_cast<int>(call)] = Injection{code, count};
}

void ChannelHost::ClearInjectedErrors()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Injection& injection : m_injected)
        injection = Injection();
}

bool ChannelHost::TakeInjected(ChannelCall call, UINT* code)
{
    // Checked before any argument validation, so an injected code is returned even for calls that
    // would otherwise be rejected.
    std::lock_guard<std::mutex> guard(m_lock);
    Injection& injection = m_injected[static_cast<int>(call)];
    if (injection.count == 0)
        return false;
    if (injection.count > 0)
        --injection.count;
    *code = injection.code;
    Log(Format("%s -> %s (injected)", ChannelCallName(call), ChannelResultName(*code)));
    return true;
}

ChannelHost::Stats ChannelHost::GetStats() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    Stats stats = m_stats;
    // The number of distinct threads that have ever run plug-in callbacks. With a single delivery
    // thread this should stay at 1.
    stats.deliveryThreads = static_cast<uint32_t>(m_callbackThreads.size());
    return stats;
}

// ---- The entry points --------------------------------------------------------------------------

UINT VCAPITYPE ChannelHost::EntryInit(LPVOID* initHandle, PCHANNEL_DEF channels, INT count, ULONG version,
                                     PCHANNEL_INIT_EVENT_FN proc)
{
    // With no host, each forwarder returns the error the real API gives for a call made outside
    // its valid context.
    ChannelHost* host = Current();
    return host ? host->Init(initHandle, channels, count, version, proc) : CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY;
}

UINT VCAPITYPE ChannelHost::EntryOpen(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc)
{
    ChannelHost* host = Current();
    return host ? host->Open(initHandle, openHandle, name, proc) : CHANNEL_RC_BAD_INIT_HANDLE;
}

UINT VCAPITYPE ChannelHost::EntryClose(DWORD openHandle)
{
    ChannelHost* host = Current();
    return host ? host->Close(openHandle) : CHANNEL_RC_BAD_CHANNEL_HANDLE;
}

UINT VCAPITYPE ChannelHost::EntryWrite(DWORD openHandle, LPVOID data, ULONG length, LPVOID userData)
{
    ChannelHost* host = Current();
    return host ? host->Write(openHandle, data, length, userData) : CHANNEL_RC_BAD_CHANNEL_HANDLE;
}

UINT ChannelHost::Init(LPVOID* initHandle, PCHANNEL_DEF channels, INT count, ULONG version,
                       PCHANNEL_INIT_EVENT_FN proc)
{
    // The checks run in a fixed order and the first one that fails decides the code. For example,
    // a call made off the entry thread reports NOT_IN_VIRTUALCHANNELENTRY even if its arguments
    // are also bad.
    UINT code;
    if (TakeInjected(ChannelCall::Init, &code))
        return code;
    std::lock_guard<std::mutex> guard(m_lock);
    UINT result = CHANNEL_RC_OK;
    size_t registered = 0;
    // The CHANNEL_MAX_COUNT limit covers every channel registered so far, counted across all
    // plug-ins and including those whose entry failed.
    for (const auto& init : m_inits)
        registered += init->names.size();
    if (m_entryThread != GetCurrentThreadId())
        result = CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY;
    else if (!initHandle)
        result = CHANNEL_RC_BAD_INIT_HANDLE;
    else if (m_entryInit)
        result = CHANNEL_RC_ALREADY_INITIALIZED;
    else if (m_state == State::Connected)
        result = CHANNEL_RC_ALREADY_CONNECTED;
    else if (!channels || count <= 0)
        result = CHANNEL_RC_BAD_CHANNEL;
    else if (!proc)
        result = CHANNEL_RC_BAD_PROC;
    else if (registered + static_cast<size_t>(count) > CHANNEL_MAX_COUNT)
        result = CHANNEL_RC_TOO_MANY_CHANNELS;
    std::vector<std::string> names;
    for (INT i = 0; result == CHANNEL_RC_OK && i < count; ++i) {
        // strnlen is bounded by the array, so a name without a terminating zero stops at the
        // array's end instead of running past it.
        const size_t length = strnlen(channels[i].name, sizeof(channels[i].name));
        std::string name(channels[i].name, length);
        // An empty name, one longer than CHANNEL_NAME_LEN, or one that matches (ignoring case) a
        // name already registered or earlier in this same call is rejected. The loop then stops at
        // that name.
        bool taken = length == 0 || length > CHANNEL_NAME_LEN;
        for (const auto& init : m_inits)
            for (const std::string& other : init->names)
                taken = taken || SameName(other, name);
        for (const std::string& other : names)
            taken = taken || SameName(other, name);
        if (taken)
            result = CHANNEL_RC_BAD_CHANNEL;
        // The name is pushed even when it is rejected. That is harmless, because the result check
        // below returns before names is used.
        names.push_back(name);
    }
    if (result != CHANNEL_RC_OK) {
        Log(Format("VirtualChannelInit -> %s", ChannelResultName(result)));
        return result;
    }
    auto record = std::make_unique<InitRecord>();
    record->proc = proc;
    record->names = names;
    std::string list;
    for (INT i = 0; i < count; ++i) {
        // Marks each accepted definition as the real client does, and builds the comma-separated
        // list that goes into the log.
        channels[i].options |= CHANNEL_OPTION_INITIALIZED;
        list += (i ? "," : "") + names[i];
    }
    *initHandle = record.get();
    // Recording the record here makes a second Init within the same entry call fail with
    // ALREADY_INITIALIZED, and lets CallEntry mark the record live.
    m_entryInit = record.get();
    m_inits.push_back(std::move(record));
    Log(Format("VirtualChannelInit -> CHANNEL_RC_OK channels=%s version=%lu", list.c_str(),
               static_cast<unsigned long>(version)));
    return CHANNEL_RC_OK;
}

UINT ChannelHost::Open(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc)
{
    UINT code;
    if (TakeInjected(ChannelCall::Open, &code))
        return code;
    std::lock_guard<std::mutex> guard(m_lock);
    InitRecord* init = nullptr;
    for (const auto& record : m_inits) {
        // Open accepts a handle only if it is one of this host's records and that record's entry
        // succeeded.
        if (record.get() == initHandle && record->live)
            init = record.get();
    }
    // Reads at most CHANNEL_NAME_LEN + 1 characters. An over-long name therefore keeps one
    // character too many and can never equal a registered name, so it ends in
    // UNKNOWN_CHANNEL_NAME.
    const std::string channel = name ? std::string(name, strnlen(name, CHANNEL_NAME_LEN + 1)) : std::string();
    UINT result = CHANNEL_RC_OK;
    if (!init)
        result = CHANNEL_RC_BAD_INIT_HANDLE;
    else if (!openHandle)
        result = CHANNEL_RC_BAD_CHANNEL_HANDLE;
    else if (!proc)
        result = CHANNEL_RC_BAD_PROC;
    else if (m_state != State::Connected)
        result = CHANNEL_RC_NOT_CONNECTED;
    else if (std::none_of(init->names.begin(), init->names.end(),
                          [&](const std::string& n) { return SameName(n, channel); }))
        result = CHANNEL_RC_UNKNOWN_CHANNEL_NAME;
    else {
        // A channel can be open only once across all plug-ins. Handles of closed channels stay in
        // the map but do not block reopening.
        for (const auto& entry : m_channels) {
            if (entry.second.open && SameName(entry.second.name, channel))
                result = CHANNEL_RC_ALREADY_OPEN;
        }
    }
    if (result != CHANNEL_RC_OK) {
        Log(Format("VirtualChannelOpen %s -> %s", channel.c_str(), ChannelResultName(result)));
        return result;
    }
    OpenChannel opened;
    // Handles are never reused, so a handle kept after Close keeps getting NOT_OPEN instead of
    // reaching a newer channel.
    opened.handle = m_nextHandle++;
    opened.init = init;
    for (const std::string& n : init->names) {
        if (SameName(n, channel))
            opened.name = n;
    }
    opened.proc = proc;
    opened.open = true;
    m_channels[opened.handle] = opened;
    *openHandle = opened.handle;
    Log(Format("VirtualChannelOpen %s -> CHANNEL_RC_OK handle=%lu", opened.name.c_str(),
               static_cast<unsigned long>(opened.handle)));
    return CHANNEL_RC_OK;
}

UINT ChannelHost::Close(DWORD openHandle)
{
    UINT code;
    if (TakeInjected(ChannelCall::Close, &code))
        return code;
    // Never waits for the delivery thread: the plug-in may call this from an event procedure, or
    // hold a lock here that its event procedure takes.
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_channels.find(openHandle);
    UINT result = CHANNEL_RC_OK;
    if (it == m_channels.end())
        result = CHANNEL_RC_BAD_CHANNEL_HANDLE;
    else if (!it->second.open)
        result = CHANNEL_RC_NOT_OPEN;
    else {
        // The map entry stays in place, so a second Close of the same handle reports NOT_OPEN
        // rather than BAD_CHANNEL_HANDLE.
        it->second.open = false;
        // Each write still queued on this handle is removed, and a WRITE_CANCELLED event for it is
        // queued. A write that the writer thread has already taken still completes through its own
        // event.
        CancelPendingLocked(openHandle);
    }
    Log(Format("VirtualChannelClose handle=%lu -> %s", static_cast<unsigned long>(openHandle),
               ChannelResultName(result)));
    return result;
}

UINT ChannelHost::Write(DWORD openHandle, LPVOID data, ULONG length, LPVOID userData)
{
    UINT code;
    if (TakeInjected(ChannelCall::Write, &code))
        return code;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_channels.find(openHandle);
    UINT result = CHANNEL_RC_OK;
    // As in Open and Close, the first failing check decides the code. A known handle while the
    // link is not connected gives NOT_CONNECTED even if the data is null.
    if (it == m_channels.end())
        result = CHANNEL_RC_BAD_CHANNEL_HANDLE;
    else if (m_state != State::Connected)
        result = CHANNEL_RC_NOT_CONNECTED;
    else if (!it->second.open)
        result = CHANNEL_RC_NOT_OPEN;
    else if (!data)
        result = CHANNEL_RC_NULL_DATA;
    else if (length == 0)
        result = CHANNEL_RC_ZERO_LENGTH;
    if (result != CHANNEL_RC_OK) {
        Log(Format("VirtualChannelWrite handle=%lu length=%lu -> %s", static_cast<unsigned long>(openHandle),
                   static_cast<unsigned long>(length), ChannelResultName(result)));
        return result;
    }
    // Queued without a copy: the plug-in owns the buffer until the completion, as with the real
    // client, and the completion never comes from inside this call.
    PendingWrite write;
    write.id = m_nextWriteId++;
    write.handle = openHandle;
    write.channel = it->second.name;
    write.data = static_cast<const uint8_t*>(data);
    write.length = length;
    write.userData = userData;
    write.proc = it->second.proc;
    m_writes.push_back(write);
    ++m_stats.writes;
    // Wakes the writer thread. It also wakes the delivery thread and any Drain, which share the
    // same condition variable and simply check their predicates again.
    m_changed.notify_all();
    return CHANNEL_RC_OK;
}

// ---- Connection life and data -------------------------------------------------------------------

void ChannelHost::Post(std::unique_ptr<Event> event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(std::move(event));
    m_changed.notify_all();
}

// The caller must hold m_lock: this is called from CancelPendingLocked, WriterMain and Shutdown,
// and all of them hold the lock.
void ChannelHost::PostWriteEvent(const PendingWrite& write, UINT event)
{
    auto item = std::make_unique<Event>(Event::kWriteDone);
    item->write = write;
    item->writeEvent = event;
    m_events.push_back(std::move(item));
    m_changed.notify_all();
}

void ChannelHost::CancelPendingLocked(DWORD handle)
{
    // Queue order is kept, so the cancellations are delivered in the order the writes were made.
    for (auto it = m_writes.begin(); it != m_writes.end();) {
        if (it->handle == handle) {
            PostWriteEvent(*it, CHANNEL_EVENT_WRITE_CANCELLED);
            it = m_writes.erase(it);
        } else {
            ++it;
        }
    }
}

// Caller holds m_lock. Each open channel is closed and its queued writes are cancelled, but the
// plug-in hears nothing from here: its DISCONNECTED or TERMINATED init event follows in Deliver.
void ChannelHost::CloseAllLocked(const char* why)
{
    for (auto& entry : m_channels) {
        if (entry.second.open) {
            entry.second.open = false;
            CancelPendingLocked(entry.first);
            Log(Format("channel %s handle=%lu closed by %s", entry.second.name.c_str(),
                       static_cast<unsigned long>(entry.first), why));
        }
    }
}

void ChannelHost::Connected()
{
    // The state changes only when the delivery thread handles the event, so a Write or Open made
    // straight after Connected() may still see the old state until Drain returns.
    Post(std::make_unique<Event>(Event::kConnect));
}

void ChannelHost::Disconnected()
{
    Post(std::make_unique<Event>(Event::kDisconnect));
}

void ChannelHost::Terminated()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A second Terminated, for example from Shutdown after a test has already called it,
        // queues nothing.
        if (m_terminatePosted)
            return;
        m_terminatePosted = true;
    }
    Post(std::make_unique<Event>(Event::kTerminate));
}

void ChannelHost::Receive(const std::string& channel, const uint8_t* data, uint32_t length, uint32_t flags,
                          uint32_t total)
{
    // The plug-in gets chunks of at most CHANNEL_CHUNK_LENGTH bytes, whatever the link carried.
    uint32_t offset = 0;
    do {
        // For example, with a 1600-byte kChunkBytes, a 3000-byte message becomes events of 1600
        // and 1400 bytes. A zero-length message still posts one empty event, because the loop body
        // runs once before the test.
        const uint32_t piece = std::min(length - offset, kChunkBytes);
        auto event = std::make_unique<Event>(Event::kData);
        event->channel = channel;
        event->data.assign(data + offset, data + offset + piece);
        // CHANNEL_FLAG_ONLY covers both FIRST and LAST, so both are cleared and then restored only
        // where they apply. The first piece keeps FIRST, the last keeps LAST, and a single piece
        // keeps both. The flags passed in are not checked against the pieces.
        uint32_t pieceFlags = flags & ~static_cast<uint32_t>(CHANNEL_FLAG_ONLY);
        if (offset == 0)
            pieceFlags |= flags & CHANNEL_FLAG_FIRST;
        if (offset + piece == length)
            pieceFlags |= flags & CHANNEL_FLAG_LAST;
        event->flags = pieceFlags;
        event->total = total;
        Post(std::move(event));
        offset += piece;
    } while (offset < length);
}

// ---- Threads --------------------------------------------------------------------------------------

DWORD WINAPI ChannelHost::WriterThread(LPVOID self)
{
    static_cast<ChannelHost*>(self)->WriterMain();
    return 0;
}

DWORD WINAPI ChannelHost::DeliveryThread(LPVOID self)
{
    static_cast<ChannelHost*>(self)->DeliveryMain();
    return 0;
}

void ChannelHost::WriterMain()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Queued writes are still sent after m_stopping is set. The thread exits only once the
        // queue is empty, and Shutdown clears that queue under the lock.
        m_changed.wait(lock, [&] { return m_stopping || !m_writes.empty(); });
        if (m_writes.empty())
            return; // stopping
        PendingWrite write = m_writes.front();
        m_writes.pop_front();
        m_writing = true;
        // The sink is copied so that the lock can be released while sending. A SetChunkSink made
        // during a send takes effect from the next write.
        ChunkSink sink = m_sink;
        lock.unlock();
        // One frame per chunk, as the RDP client puts a long write on the wire.
        bool sent = static_cast<bool>(sink);
        uint32_t chunks = 0;
        // With no sink, nothing is sent and the write is cancelled. When the sink fails, the loop
        // stops at that chunk, and chunks counts only the frames that went out.
        for (uint32_t offset = 0; sent && offset < write.length; offset += kChunkBytes) {
            const uint32_t piece = std::min(write.length - offset, kChunkBytes);
            // CHANNEL_FLAG_MIDDLE is zero, so a single-chunk write gets FIRST|LAST. Every chunk
            // carries the whole write length as its total, just as the receiving side sees it.
            uint32_t flags = CHANNEL_FLAG_MIDDLE;
            if (offset == 0)
                flags |= CHANNEL_FLAG_FIRST;
            if (offset + piece == write.length)
                flags |= CHANNEL_FLAG_LAST;
            sent = sink(write.channel, write.data + offset, piece, flags, write.length);
            chunks += sent ? 1 : 0;
        }
        lock.lock();
        m_stats.chunksOut += chunks;
        m_writing = false;
        if (!sent)
            Log(Format("write %llu of %u bytes on %s could not be sent; cancelled",
                       static_cast<unsigned long long>(write.id), write.length, write.channel.c_str()));
        // Each write that was taken gets exactly one completion event, either COMPLETE or
        // CANCELLED.
        PostWriteEvent(write, sent ? CHANNEL_EVENT_WRITE_COMPLETE : CHANNEL_EVENT_WRITE_CANCELLED);
    }
}

void ChannelHost::DeliveryMain()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_events.empty(); });
        // After stopping, the thread keeps delivering until the queue is empty. The cancellations
        // queued by Shutdown are therefore still passed to the plug-in.
        if (m_events.empty())
            return; // stopping and nothing left
        std::unique_ptr<Event> event = std::move(m_events.front());
        m_events.pop_front();
        // m_delivering lets Drain tell an empty queue from one whose last event is still running
        // inside the plug-in.
        m_delivering = true;
        lock.unlock();
        Deliver(*event);
        lock.lock();
        m_delivering = false;
        // Wakes Drain, which waits on the same condition variable for the delivery to finish.
        m_changed.notify_all();
    }
}

// On the delivery thread, without the lock: the state change under the lock, then the plug-in.
void ChannelHost::Deliver(Event& event)
{
    struct Call {
        InitRecord* init;
        UINT event;
    };
    std::vector<Call> calls;
    PCHANNEL_OPEN_EVENT_FN openProc = nullptr;
    DWORD openHandle = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const DWORD self = GetCurrentThreadId();
        // Records each thread that has ever run a callback. Only the delivery thread calls
        // Deliver, so GetStats reports 1 once anything has been delivered.
        if (std::find(m_callbackThreads.begin(), m_callbackThreads.end(), self) == m_callbackThreads.end())
            m_callbackThreads.push_back(self);
        auto everyInit = [&](UINT what) {
            for (const auto& init : m_inits) {
                if (init->live)
                    calls.push_back(Call{init.get(), what});
            }
        };
        switch (event.kind) {
        case Event::kInitialized:
            if (event.init->live)
                calls.push_back(Call{event.init, CHANNEL_EVENT_INITIALIZED});
            break;
        case Event::kConnect:
            // Repeated or out-of-order connection events are ignored. A connect is accepted only
            // from Idle or Disconnected, and nothing is accepted after Terminated.
            if (m_state == State::Idle || m_state == State::Disconnected) {
                m_state = State::Connected;
                everyInit(CHANNEL_EVENT_CONNECTED);
            }
            break;
        case Event::kDisconnect:
            if (m_state == State::Connected) {
                m_state = State::Disconnected;
                CloseAllLocked("the disconnection");
                everyInit(CHANNEL_EVENT_DISCONNECTED);
            }
            break;
        case Event::kTerminate:
            if (m_state != State::Terminated) {
                // Terminating a live connection delivers DISCONNECTED first and then TERMINATED,
                // so the plug-in always sees both in that order.
                if (m_state == State::Connected) {
                    CloseAllLocked("the disconnection");
                    everyInit(CHANNEL_EVENT_DISCONNECTED);
                }
                m_state = State::Terminated;
                everyInit(CHANNEL_EVENT_TERMINATED);
            }
            break;
        case Event::kData:
            for (const auto& entry : m_channels) {
                // Data goes only to an open channel whose name matches. If Open has closed and
                // reopened the name, the loop ends on the one open entry.
                if (entry.second.open && SameName(entry.second.name, event.channel)) {
                    openProc = entry.second.proc;
                    openHandle = entry.first;
                }
            }
            if (!openProc) {
                // Every drop is counted, but only the first is logged, so a stream of data to a
                // closed channel does not flood the log.
                if (m_stats.droppedIn++ == 0)
                    Log(Format("data for %s arrived while the channel was not open; dropped", event.channel.c_str()));
                return;
            }
            ++m_stats.chunksIn;
            m_stats.bytesIn += event.data.size();
            break;
        case Event::kWriteDone:
            if (event.writeEvent == CHANNEL_EVENT_WRITE_COMPLETE)
                ++m_stats.completed;
            else
                ++m_stats.cancelled;
            break;
        }
    }
    // The plug-in is called only after m_lock is released, because its procedures may call
    // VirtualChannelOpen, Write or Close, which take the same lock.
    for (const Call& call : calls) {
        Log(Format("init event %s", InitEventName(call.event)));
        // The CONNECTED data is the server name including its terminating zero, so its length is 8
        // bytes for "testbed".
        if (call.event == CHANNEL_EVENT_CONNECTED)
            call.init->proc(call.init, call.event, const_cast<char*>(kServerName), sizeof(kServerName));
        else
            call.init->proc(call.init, call.event, nullptr, 0);
    }
    if (event.kind == Event::kData) {
        // The data vector stays alive for the call, because the event is owned by DeliveryMain
        // until Deliver returns.
        openProc(openHandle, CHANNEL_EVENT_DATA_RECEIVED, event.data.data(), static_cast<UINT32>(event.data.size()),
                 event.total, event.flags);
    } else if (event.kind == Event::kWriteDone && event.write.proc) {
        // The event's data is the write's user data.
        event.write.proc(event.write.handle, event.writeEvent, event.write.userData, event.write.length,
                         event.write.length, 0);
    }
}

bool ChannelHost::Drain(DWORD timeoutMs)
{
    // Waiting from inside a callback would never finish, since m_delivering stays true until that
    // same callback returns. It fails at once instead.
    if (GetCurrentThreadId() == m_deliveryThreadId)
        return false;
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Idle means both queues are empty and neither thread is part way through a write or a
        // delivery.
        return m_events.empty() && !m_delivering && m_writes.empty() && !m_writing;
    });
}

void ChannelHost::Shutdown(DWORD timeoutMs)
{
    // Both handles are cleared only after a full stop, so a second Shutdown, such as the one in
    // the destructor, does nothing.
    if (!m_delivery && !m_writer)
        return;
    if (GetCurrentThreadId() == m_deliveryThreadId)
        return; // only from outside the plug-in's callbacks
    // Terminated and Drain come first, so the plug-in receives DISCONNECTED, TERMINATED and all
    // outstanding completions before the threads are told to stop.
    Terminated();
    const bool drained = Drain(timeoutMs);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        // Writes still queued after the drain are cancelled here. The delivery thread still
        // delivers these because it exits only once its queue is empty.
        for (const PendingWrite& write : m_writes)
            PostWriteEvent(write, CHANNEL_EVENT_WRITE_CANCELLED);
        m_writes.clear();
        m_changed.notify_all();
    }
    bool stopped = true;
    for (HANDLE* thread : {&m_writer, &m_delivery}) {
        // With a successful drain, each thread gets the full timeout. Otherwise each gets only 100
        // ms, because a delivery thread stuck in the plug-in would not return anyway.
        if (WaitForSingleObject(*thread, drained ? timeoutMs : 100) == WAIT_OBJECT_0) {
            CloseHandle(*thread);
            *thread = nullptr;
        } else {
            stopped = false;
        }
    }
    // The handles of threads that did not stop stay set, so a later Shutdown waits for them again.
    if (!stopped) {
        Log("the delivery thread is still inside the plug-in; the module stays loaded");
        return;
    }
    const Stats stats = GetStats();
    Log(Format("stats writes=%llu completed=%llu cancelled=%llu chunks_out=%llu chunks_in=%llu bytes_in=%llu "
               "dropped_in=%llu delivery_threads=%u",
               static_cast<unsigned long long>(stats.writes), static_cast<unsigned long long>(stats.completed),
               static_cast<unsigned long long>(stats.cancelled), static_cast<unsigned long long>(stats.chunksOut),
               static_cast<unsigned long long>(stats.chunksIn), static_cast<unsigned long long>(stats.bytesIn),
               static_cast<unsigned long long>(stats.droppedIn), stats.deliveryThreads));
    // FreeLibrary runs only once both threads have exited, because a thread still running plug-in
    // code would fault once the DLL is unloaded.
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

} // namespace testbed
