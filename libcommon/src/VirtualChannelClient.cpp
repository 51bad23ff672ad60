#include <libcommon/VirtualChannelClient.h>

#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>
#include <libcommon/PLFQueue.h>
#include <libcommon/PacketHeader.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The receive queue and its dispatcher thread, one set per Init. Reference-counted (the channel
// state's and the dispatcher's), so that a dispatcher Close stopped waiting for keeps a valid
// queue and end marker until it has ended.
struct DispatchContext {
    explicit DispatchContext(VirtualChannelClient* client)
        : refs(1), client(client), endMarker(Packet::Create()), markerQueued(false), stopping(0),
          queued(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~DispatchContext()
    {
        if (queued)
            CloseHandle(queued);
        if (!markerQueued) {
            endMarker->AddRef();
            endMarker->Release();
        }
        // The queue releases its links (the marker's among them) itself.
    }
    void AddRef() { InterlockedIncrement(&refs); }
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0)
            delete this;
    }

    volatile LONG refs;
    VirtualChannelClient* const client;
    PLFQueue queue;           // producers: the open-event procedure; consumer: the dispatcher
    Packet* const endMarker;  // tells the dispatcher to end
    bool markerQueued;
    volatile LONG stopping;   // set by Close: queued packets are dropped, not delivered
    HANDLE queued;            // auto-reset; set after every append
    // Appends and wakes the dispatcher.
    void Enqueue(PLFQItem* item)
    {
        queue.Enqueue(item);
        SetEvent(queued);
    }
};

struct ChannelState {
    // Serialises the open-event procedure's data handling, Init and Close.
    Mutex channelMutex;
    CHANNEL_ENTRY_POINTS* entryPoints = nullptr; // LocalAlloc copy
    LPVOID initHandle = nullptr;
    volatile DWORD openHandle = 0;
    volatile LONG open = 0;
    bool initialised = false;
    bool closed = false;
    VirtualChannelClient* client = nullptr;
    void (*connected)() = nullptr;
    void (*terminated)() = nullptr;
    char channelName[CHANNEL_NAME_LEN + 1] = {};
    DispatchContext* context = nullptr;
    HANDLE dispatcher = nullptr;
    DWORD dispatcherId = 0;
    std::vector<HANDLE> leftDispatchers; // dispatchers Close stopped waiting for
    // Reassembly of a packet that arrives in several chunks.
    uint8_t* assembly = nullptr;
    uint32_t assemblyTotal = 0;
    uint32_t assemblyGathered = 0;
};

// Made on first use and never destroyed: the RDP client's threads may call the event procedures
// until the process ends.
ChannelState& State()
{
    static ChannelState* state = new ChannelState();
    return *state;
}

void DiscardAssembly(ChannelState& st)
{
    delete[] st.assembly;
    st.assembly = nullptr;
    st.assemblyTotal = 0;
    st.assemblyGathered = 0;
}

DWORD WINAPI DispatcherMain(LPVOID param)
{
    DispatchContext* context = static_cast<DispatchContext*>(param);
    for (;;) {
        PLFQItem* item = context->queue.Dequeue();
        if (!item) {
            // Every append sets the event after it, so a packet queued between the empty dequeue
            // and this wait ends the wait at once. Without an event (none could be made) the
            // queue is looked at every kDispatcherIdleMs: a wait on no handle returns at once.
            if (context->queued)
                WaitForSingleObject(context->queued, INFINITE);
            else
                Sleep(VirtualChannelClient::kDispatcherIdleMs);
            continue;
        }
        if (item == context->endMarker)
            break;
        Packet* packet = static_cast<Packet*>(item);
        if (!context->stopping)
            context->client->OnReceive(packet);
        // The dispatcher's reference; the queue drops its link at the next dequeue.
        packet->Release();
    }
    context->Release();
    return 0;
}

// Channel mutex held.
void QueuePacket(ChannelState& st, const uint8_t* bytes, uint32_t size)
{
    Packet* packet = Packet::Create();
    if (!packet->InitFromBytes(bytes, size)) { // reference count 1 on success
        packet->AddRef();
        packet->Release();
        return;
    }
    // The queue keeps the reference InitFromBytes gave as its link (dropped at the dequeue after
    // the next); the dispatcher gets one of its own, released once the packet is delivered.
    packet->AddRef();
    st.context->Enqueue(packet);
}

// Channel mutex held; the chunk comes from the server side of the connection.
void ReceiveChunk(ChannelState& st, const uint8_t* data, UINT32 dataLength, UINT32 totalLength, UINT32 flags)
{
    if (!data && dataLength)
        return;
    const bool first = (flags & CHANNEL_FLAG_FIRST) != 0;
    const bool last = (flags & CHANNEL_FLAG_LAST) != 0;
    if (first && st.assembly) {
        VEK_LOG("VirtualChannelClient: dropped an unfinished packet of %u bytes\n", st.assemblyTotal);
        DiscardAssembly(st);
    }
    if (first && last) {
        // A whole packet in one chunk: no reassembly. Its header is checked on delivery.
        if (dataLength != totalLength) {
            VEK_LOG("VirtualChannelClient: dropped a chunk of %u bytes announcing %u\n", dataLength, totalLength);
            return;
        }
        QueuePacket(st, data, dataLength);
        return;
    }
    if (first) {
        if (totalLength < kPacketHeaderBytes || totalLength > kMaxPacketBytes) {
            VEK_LOG("VirtualChannelClient: dropped a packet announcing %u bytes\n", totalLength);
            return;
        }
        st.assembly = new (std::nothrow) uint8_t[totalLength];
        if (!st.assembly)
            return;
        st.assemblyTotal = totalLength;
        st.assemblyGathered = 0;
    } else if (!st.assembly) {
        // The rest of a packet whose first chunk was refused, or of one from before a reconnection.
        VEK_LOG("VirtualChannelClient: dropped a chunk of %u bytes without a first chunk\n", dataLength);
        return;
    }
    if (dataLength > st.assemblyTotal - st.assemblyGathered) {
        VEK_LOG("VirtualChannelClient: dropped a packet whose chunks overrun its %u bytes\n", st.assemblyTotal);
        DiscardAssembly(st);
        return;
    }
    if (dataLength)
        memcpy(st.assembly + st.assemblyGathered, data, dataLength);
    st.assemblyGathered += dataLength;
    if (!last)
        return;
    if (st.assemblyGathered == st.assemblyTotal)
        QueuePacket(st, st.assembly, st.assemblyGathered);
    else
        VEK_LOG("VirtualChannelClient: dropped a packet of %u of %u bytes\n", st.assemblyGathered, st.assemblyTotal);
    DiscardAssembly(st);
}

// Channel mutex held: ends the dispatcher of the current context, waiting at most the close wait.
void StopDispatcherLocked(ChannelState& st)
{
    DispatchContext* context = st.context;
    HANDLE thread = st.dispatcher;
    const DWORD threadId = st.dispatcherId;
    st.context = nullptr;
    st.dispatcher = nullptr;
    st.dispatcherId = 0;
    if (!context)
        return;
    InterlockedExchange(&context->stopping, 1);
    context->endMarker->AddRef(); // the queue's link
    context->markerQueued = true;
    context->Enqueue(context->endMarker);
    if (thread) {
        // Bounded: the dispatcher may be inside the owner's callback, waiting for something the
        // caller of Close holds.
        if (threadId != GetCurrentThreadId() &&
            WaitForSingleObject(thread, VirtualChannelClient::kCloseWaitMs) == WAIT_OBJECT_0) {
            CloseHandle(thread);
        } else {
            VEK_LOG("VirtualChannelClient: dispatcher still in the receive callback; it ends by itself\n");
            st.leftDispatchers.push_back(thread);
        }
    }
    context->Release();
}

void WaitForLeftDispatchers(ChannelState& st)
{
    for (HANDLE thread : st.leftDispatchers) {
        if (GetThreadId(thread) != GetCurrentThreadId())
            WaitForSingleObject(thread, VirtualChannelClient::kCloseWaitMs);
        CloseHandle(thread);
    }
    st.leftDispatchers.clear();
}

} // namespace

VirtualChannelClient::VirtualChannelClient() {}

VirtualChannelClient::~VirtualChannelClient()
{
    ChannelState& st = State();
    bool owner;
    {
        MutexLock lock(st.channelMutex);
        owner = st.client == this;
    }
    if (!owner)
        return;
    Close();
    MutexLock lock(st.channelMutex);
    st.client = nullptr;
    WaitForLeftDispatchers(st);
}

const char* VirtualChannelClient::InitErrorText(UINT code)
{
    switch (code) {
    case CHANNEL_RC_ALREADY_CONNECTED:
        return "Already connected to a terminal server.";
    case CHANNEL_RC_TOO_MANY_CHANNELS:
        return "Too many virtual channels.";
    case CHANNEL_RC_BAD_CHANNEL:
        return "Bad pChannel parameter or channel name.";
    case CHANNEL_RC_BAD_INIT_HANDLE:
        return "Bad ppInitHandle parameter.";
    case CHANNEL_RC_BAD_PROC:
        return "Bad pChannelInitEventProc parameter.";
    case CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY:
        return "Init function must be called within VirtualChannelEntry.";
    default:
        return "Unknown error.";
    }
}

const char* VirtualChannelClient::OpenErrorText(UINT code)
{
    switch (code) {
    case CHANNEL_RC_NOT_CONNECTED:
        return "Not connected to a terminal server.\n";
    case CHANNEL_RC_BAD_CHANNEL_HANDLE:
        return "Bad pOpenHandle handle parameter.\n";
    case CHANNEL_RC_BAD_INIT_HANDLE:
        return "Bad pInitHandle parameter.\n";
    case CHANNEL_RC_BAD_PROC:
        return "Bad pChannelOpenEventProc parameter.\n";
    case CHANNEL_RC_UNKNOWN_CHANNEL_NAME:
        return "Unknown virtual channel name.\n";
    case CHANNEL_RC_ALREADY_OPEN:
        return "The channel is already open.\n";
    default:
        return "Unknown error.\n";
    }
}

bool VirtualChannelClient::SetEntryPoints(const CHANNEL_ENTRY_POINTS* entryPoints)
{
    ChannelState& st = State();
    CHANNEL_ENTRY_POINTS* copy = nullptr;
    if (entryPoints) {
        const size_t size = entryPoints->cbSize > sizeof(CHANNEL_ENTRY_POINTS) ? entryPoints->cbSize
                                                                                : sizeof(CHANNEL_ENTRY_POINTS);
        copy = static_cast<CHANNEL_ENTRY_POINTS*>(LocalAlloc(LPTR, size));
        if (!copy) {
            ReportError("VirtualChannel.LocalAlloc");
            return false;
        }
        memcpy(copy, entryPoints, entryPoints->cbSize < size ? entryPoints->cbSize : size);
    }
    MutexLock lock(st.channelMutex);
    if (st.entryPoints)
        LocalFree(st.entryPoints);
    st.entryPoints = copy;
    return copy != nullptr;
}

void VirtualChannelClient::SetConnectedCallback(void (*callback)())
{
    State().connected = callback;
}

void VirtualChannelClient::SetTerminatedCallback(void (*callback)())
{
    State().terminated = callback;
}

int VirtualChannelClient::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    Connection::Init(config, callback, userData, mode);
    ChannelState& st = State();
    const String name = Name();
    enum { kOk, kAlreadyInit, kNoEntry, kBadName, kNoThread } outcome = kOk;
    PVIRTUALCHANNELINIT channelInit = nullptr;
    {
        MutexLock lock(st.channelMutex);
        if (st.initialised) {
            outcome = kAlreadyInit;
        } else {
            st.initialised = true;
            st.client = this;
            channelInit = st.entryPoints ? st.entryPoints->pVirtualChannelInit : nullptr;
            if (!channelInit) {
                outcome = kNoEntry;
            } else if (name.Length() > CHANNEL_NAME_LEN) {
                // The name goes into the 8-byte name of the channel definition.
                outcome = kBadName;
            } else {
                memset(st.channelName, 0, sizeof(st.channelName));
                memcpy(st.channelName, name.c_str(), name.Length());
                st.closed = false;
                DiscardAssembly(st);
                DispatchContext* context = new DispatchContext(this);
                context->AddRef(); // the dispatcher's
                DWORD threadId = 0;
                HANDLE thread = CreateThread(nullptr, 0, &DispatcherMain, context, 0, &threadId);
                if (!thread) {
                    context->Release();
                    context->Release();
                    outcome = kNoThread;
                } else {
                    st.context = context;
                    st.dispatcher = thread;
                    st.dispatcherId = threadId;
                }
            }
        }
    }
    // Reports wait for the user: never while holding the channel mutex.
    switch (outcome) {
    case kOk:
        break;
    case kAlreadyInit:
        SetActive(false);
        ReportError("VirtualChannel.AlreadyInit");
        return 0;
    case kNoEntry:
        SetActive(false);
        ReportError("VirtualChannel.ConnectNoEntry");
        return 0;
    case kBadName:
        SetActive(false);
        VEK_LOG("Virtual channel name %s is longer than %u characters\n", name.c_str(),
                static_cast<unsigned>(CHANNEL_NAME_LEN));
        ReportError("VirtualChannel.Init", {InitErrorText(CHANNEL_RC_BAD_CHANNEL)});
        return 0;
    case kNoThread:
        SetActive(false);
        VEK_LOG("VirtualChannelClient: no dispatcher thread (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return 0;
    }

    // Called within VirtualChannelEntry, as the channel interface requires; the RDP client may
    // call the init-event procedure from inside it.
    CHANNEL_DEF definition = {};
    memcpy(definition.name, st.channelName, sizeof(definition.name));
    definition.options = CHANNEL_OPTION_PRI_MED;
    LPVOID initHandle = nullptr;
    const UINT result = channelInit(&initHandle, &definition, 1, VIRTUAL_CHANNEL_VERSION_WIN2000, &InitEventProc);
    if (result == CHANNEL_RC_OK) {
        MutexLock lock(st.channelMutex);
        st.initHandle = initHandle;
    }
    if (result == CHANNEL_RC_OK && (definition.options & CHANNEL_OPTION_INITIALIZED))
        return 1;

    SetActive(false);
    {
        MutexLock lock(st.channelMutex);
        StopDispatcherLocked(st);
    }
    if (result == CHANNEL_RC_OK)
        ReportError("VirtualChannel.Init",
                    {"VirtualChannelEntry: VirtualChannelInit: failed: CHANNEL_OPTION_INITIALIZED not set"});
    else
        ReportError("VirtualChannel.Init", {InitErrorText(result)});
    return 0;
}

int VirtualChannelClient::Close()
{
    Connection::Close();
    ChannelState& st = State();
    // From here on no data event is handled: the open-event procedure waits for this mutex and
    // then finds the channel closed.
    MutexLock lock(st.channelMutex);
    if (st.client != this)
        return CHANNEL_RC_NOT_OPEN;
    st.closed = true;
    DiscardAssembly(st);
    StopDispatcherLocked(st);
    UINT result = CHANNEL_RC_NOT_OPEN;
    PVIRTUALCHANNELCLOSE channelClose = st.entryPoints ? st.entryPoints->pVirtualChannelClose : nullptr;
    MutexLock write(m_writeLock); // not in the middle of a packet's chunks
    if (st.open && channelClose)
        result = channelClose(st.openHandle);
    InterlockedExchange(&st.open, 0);
    return static_cast<int>(result);
}

bool VirtualChannelClient::Send(Packet* packet)
{
    ChannelState& st = State();
    // One packet's chunks at a time: the receiving side glues chunks together in arrival order.
    MutexLock lock(m_writeLock);
    PVIRTUALCHANNELWRITE channelWrite = st.entryPoints ? st.entryPoints->pVirtualChannelWrite : nullptr;
    const uint32_t length = packet->WireLength();
    if (st.client != this || !st.open || !channelWrite || length == 0)
        return false;
    packet->AddRef(); // held by the RDP client until the last chunk's write completes
    uint8_t* data = const_cast<uint8_t*>(packet->Data());
    for (uint32_t offset = 0; offset < length; offset += kChunkBytes) {
        const uint32_t chunk = length - offset < kChunkBytes ? length - offset : kChunkBytes;
        const bool last = offset + chunk == length;
        const UINT result = channelWrite(st.openHandle, data + offset, chunk, last ? packet : nullptr);
        if (result != CHANNEL_RC_OK) {
            VEK_LOG("VirtualkChannel.Send: write of %u bytes at %u of %u failed with %u\n", chunk, offset, length,
                    result);
            // After the first chunk the RDP client may still read the chunks it took, which carry
            // no reference: the packet then stays allocated rather than be freed under it.
            if (offset == 0)
                packet->Release();
            return false;
        }
    }
    return true;
}

VOID VCAPITYPE VirtualChannelClient::InitEventProc(LPVOID initHandle, UINT event, LPVOID data, UINT dataLength)
{
    ChannelState& st = State();
    switch (event) {
    case CHANNEL_EVENT_CONNECTED: {
        UINT result = CHANNEL_RC_NOT_INITIALIZED;
        {
            MutexLock lock(st.channelMutex);
            PVIRTUALCHANNELOPEN channelOpen = st.entryPoints ? st.entryPoints->pVirtualChannelOpen : nullptr;
            if (channelOpen) {
                DWORD openHandle = 0;
                result = channelOpen(initHandle, &openHandle, st.channelName, &OpenEventProc);
                if (result == CHANNEL_RC_OK) {
                    DiscardAssembly(st);
                    st.openHandle = openHandle;
                    InterlockedExchange(&st.open, 1);
                }
            }
        }
        if (result == CHANNEL_RC_OK) {
            if (st.connected)
                st.connected();
        } else {
            MessageBoxA(nullptr, "VCTEST: Failed to open virtual channel\n", OpenErrorText(result), MB_OK);
        }
        break;
    }
    case CHANNEL_EVENT_V1_CONNECTED:
        MessageBoxA(nullptr, "The specified Terminal Server does not support Virtual Channels.", "Virtual Channel",
                    MB_OK);
        break;
    case CHANNEL_EVENT_TERMINATED:
        if (st.terminated)
            st.terminated();
        break;
    default:
        break;
    }
}

VOID VCAPITYPE VirtualChannelClient::OpenEventProc(DWORD openHandle, UINT event, LPVOID data, UINT32 dataLength,
                                                   UINT32 totalLength, UINT32 flags)
{
    ChannelState& st = State();
    switch (event) {
    case CHANNEL_EVENT_DATA_RECEIVED: {
        MutexLock lock(st.channelMutex);
        if (st.closed || !st.open || openHandle != st.openHandle || !st.context)
            return;
        ReceiveChunk(st, static_cast<const uint8_t*>(data), dataLength, totalLength, flags);
        break;
    }
    case CHANNEL_EVENT_WRITE_COMPLETE:
    case CHANNEL_EVENT_WRITE_CANCELLED:
        // The user data of a finished write: the packet on its last chunk, null on the others.
        // Handled even after Close (a close cancels pending writes) and without the channel mutex:
        // the completion touches only the packet, and its callback may send again.
        if (data) {
            Packet* packet = static_cast<Packet*>(data);
            packet->Finish();
            packet->Release();
        }
        break;
    default:
        break;
    }
}

void VirtualChannelClient::ResetChannelStateForTests()
{
    ChannelState& st = State();
    MutexLock lock(st.channelMutex);
    StopDispatcherLocked(st);
    WaitForLeftDispatchers(st);
    DiscardAssembly(st);
    if (st.entryPoints)
        LocalFree(st.entryPoints);
    st.entryPoints = nullptr;
    st.initHandle = nullptr;
    st.openHandle = 0;
    st.open = 0;
    st.initialised = false;
    st.closed = false;
    st.client = nullptr;
    st.connected = nullptr;
    st.terminated = nullptr;
    memset(st.channelName, 0, sizeof(st.channelName));
}
