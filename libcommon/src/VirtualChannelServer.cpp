#include <libcommon/VirtualChannelServer.h>

#include <libcommon/DebugLog.h>
#include <libcommon/PacketHeader.h>

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr size_t kChannelNameMax = 7; // the RDP limit of a static channel name

const WtsChannelApi kSystemWtsApi = {&WTSVirtualChannelOpen, &WTSVirtualChannelQuery, &WTSFreeMemory,
                                     &WTSVirtualChannelClose};

// One write in flight: the packet holds the reference the transport took in Send.
struct WriteRequest {
    OVERLAPPED overlapped; // first: the completion gets its address
    Packet* packet;
};

VOID CALLBACK WriteDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped)
{
    WriteRequest* request = reinterpret_cast<WriteRequest*>(overlapped);
    if (error != ERROR_SUCCESS)
        VEK_LOG("VCS write of %lu bytes completed with error %lu\n", static_cast<unsigned long>(bytes),
                static_cast<unsigned long>(error));
    request->packet->Finish();
    request->packet->Release();
    delete request;
}

} // namespace

// Everything the read thread uses, owned by references (the connection's, the read thread's and
// one per pending read), so that a read thread Close stopped waiting for, and a read completion
// that runs late, never touch a connection that was closed, re-initialised or deleted. Each Init
// makes a new one: the reassembly of a packet cut off by a disconnection cannot leak into the
// next connection.
struct VirtualChannelServer::ReadSession {
    ReadSession(VirtualChannelServer* owner, HANDLE file, const String& name)
        : refs(1), owner(owner), file(file), wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)), stop(0),
          readPending(false), readBroken(false), gathered(0), expected(0), name(name)
    {
    }
    ~ReadSession()
    {
        if (wake)
            CloseHandle(wake);
    }
    void AddRef() { InterlockedIncrement(&refs); }
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0)
            delete this;
    }
    bool Stopping() const { return stop != 0; }
    void ResetAssembly()
    {
        gathered = 0;
        expected = 0;
    }
    // One chunk of b bytes from the channel (read thread only).
    void Gather(const uint8_t* data, uint32_t b);

    volatile LONG refs;
    VirtualChannelServer* const owner;
    const HANDLE file;
    const HANDLE wake; // manual-reset: set by Close, ends the read thread's wait for good
    volatile LONG stop;
    // Read thread only. One read is kept pending: the alertable wait also returns for this
    // thread's write completions (the owner answers packets from its callback), and a new read
    // per return would pile reads up.
    bool readPending;
    bool readBroken; // a read completed with an error: the channel is gone until the next Init
    uint8_t buffer[kMaxPacketBytes];
    std::atomic<uint32_t> gathered; // written by the read thread only; PartialPacketBytes reads it
    uint32_t expected;
    const String name;
};

namespace {

struct ReadRequest {
    OVERLAPPED overlapped; // first: the completion gets its address
    VirtualChannelServer::ReadSession* session;
    uint8_t data[VirtualChannelServer::kReadChunkBytes];
};

} // namespace

void VirtualChannelServer::ReadSession::Gather(const uint8_t* data, uint32_t b)
{
    if (gathered == 0) {
        // The first chunk announces the packet's length. The client is on the other side of the
        // connection: a length the buffer cannot hold, or shorter than a header, is refused.
        if (b < 8) {
            VEK_LOG("VCS dropped a first chunk of %u bytes on %s\n", b, name.c_str());
            return;
        }
        const uint32_t announced = LoadLE32(data + 4 * kHeaderLengthWord);
        if (announced < kPacketHeaderBytes || announced > kMaxPacketBytes) {
            VEK_LOG("VCS dropped a chunk announcing %u bytes on %s\n", announced, name.c_str());
            return;
        }
        expected = announced;
    }
    if (b > expected - gathered) {
        VEK_LOG("VCS dropped a packet whose chunks overrun its length %u on %s\n", expected, name.c_str());
        ResetAssembly();
        return;
    }
    memcpy(buffer + gathered, data, b);
    gathered += b;
    if (gathered < expected)
        return;

    Packet* packet = Packet::Create();
    const bool made = packet->InitFromBytes(buffer, gathered);
    ResetAssembly();
    if (!made) {
        packet->AddRef();
        packet->Release();
        return;
    }
    if (!Stopping())
        owner->OnReceive(packet);
    packet->Release();
}

namespace {

VOID CALLBACK ReadDone(DWORD error, DWORD bytes, LPOVERLAPPED overlapped)
{
    ReadRequest* request = reinterpret_cast<ReadRequest*>(overlapped);
    VirtualChannelServer::ReadSession* session = request->session;
    session->readPending = false;
    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
        // ERROR_MORE_DATA: a message longer than the buffer; its rest comes with the next read,
        // which is what gathering chunks expects. Anything else ends the channel.
        if (!session->Stopping())
            VEK_LOG("VCS read on %s failed with %lu\n", session->name.c_str(), static_cast<unsigned long>(error));
        session->readBroken = true;
        session->ResetAssembly();
    } else if (bytes > 0 && !session->Stopping()) {
        session->Gather(request->data, bytes);
    }
    delete request;
    session->Release();
}

void IssueRead(VirtualChannelServer::ReadSession* session)
{
    ReadRequest* request = new ReadRequest();
    request->session = session;
    session->AddRef();
    session->readPending = true;
    if (!ReadFileEx(session->file, request->data, VirtualChannelServer::kReadChunkBytes, &request->overlapped,
                    &ReadDone)) {
        VEK_LOG("ReadfileEx Returned false!\n");
        session->readPending = false;
        delete request;
        session->Release();
    }
}

DWORD WINAPI ReadThread(LPVOID param)
{
    VirtualChannelServer::ReadSession* session = static_cast<VirtualChannelServer::ReadSession*>(param);
    while (!session->Stopping()) {
        if (!session->readPending && !session->readBroken)
            IssueRead(session);
        // Returns when a completion routine has run (a read, or a write this thread issued from
        // the owner's callback) or when Close sets the event.
        WaitForSingleObjectEx(session->wake, INFINITE, TRUE);
    }
    if (session->readPending) {
        // The read's buffer must not be freed while the system may still fill it: cancel it and
        // let its completion run here.
        CancelIo(session->file);
        for (int i = 0; i < 100 && session->readPending; ++i)
            SleepEx(10, TRUE);
    }
    VEK_LOG("Read Thread QUIT!\n");
    session->Release();
    return 0;
}

} // namespace

VirtualChannelServer::VirtualChannelServer()
    : m_api(kSystemWtsApi), m_channel(nullptr), m_file(nullptr), m_session(nullptr), m_readThread(nullptr),
      m_readThreadId(0)
{
}

VirtualChannelServer::~VirtualChannelServer()
{
    Close();
    // A read thread left inside the owner's callback touches nothing of this object any more;
    // give it a moment so that it is normally gone with its connection.
    for (HANDLE thread : m_leftThreads) {
        if (GetThreadId(thread) != GetCurrentThreadId())
            WaitForSingleObject(thread, kCloseWaitMs);
        CloseHandle(thread);
    }
}

void VirtualChannelServer::ForgetEndedThreads()
{
    for (size_t i = 0; i < m_leftThreads.size();) {
        if (WaitForSingleObject(m_leftThreads[i], 0) == WAIT_OBJECT_0) {
            CloseHandle(m_leftThreads[i]);
            m_leftThreads.erase(m_leftThreads.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

int VirtualChannelServer::Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode)
{
    // Initialised again on a session reconnection: whatever the last Init opened goes first.
    if (m_session || m_channel)
        Close();
    ForgetEndedThreads();
    Connection::Init(config, callback, userData, mode);

    const String name = Name();
    if (name.Length() > kChannelNameMax) {
        VEK_LOG("Virtual channel name %s is longer than %u characters\n", name.c_str(),
                static_cast<unsigned>(kChannelNameMax));
        SetActive(false);
        return 0;
    }
    char channelName[kChannelNameMax + 1] = {};
    memcpy(channelName, name.c_str(), name.Length());

    HANDLE channel = m_api.open(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, channelName);
    if (!channel) {
        const DWORD error = GetLastError();
        VEK_LOG("VirtualChannel.Open failed for %s with %s(0x%x)\n", name.c_str(), SystemErrorText(error).c_str(),
                static_cast<unsigned>(error));
        SetActive(false);
        return 0;
    }
    PVOID buffer = nullptr;
    DWORD bytes = 0;
    HANDLE file = nullptr;
    if (m_api.query(channel, WTSVirtualFileHandle, &buffer, &bytes) && buffer && bytes >= sizeof(HANDLE))
        memcpy(&file, buffer, sizeof(HANDLE));
    const DWORD queryError = GetLastError();
    if (buffer)
        m_api.freeMemory(buffer);
    if (!file) {
        VEK_LOG("VirtualChannel.Query failed for %s with %s(0x%x)\n", name.c_str(), SystemErrorText(queryError).c_str(),
                static_cast<unsigned>(queryError));
        m_api.close(channel);
        SetActive(false);
        return 0;
    }

    ReadSession* session = new ReadSession(this, file, name);
    session->AddRef(); // the read thread's
    DWORD threadId = 0;
    // Suspended until the handles are published: a packet already waiting in the channel (the
    // client's hello) reaches the owner's callback at once, and the answer it sends from there
    // must find Send ready rather than be dropped.
    HANDLE thread =
        session->wake ? CreateThread(nullptr, 0, &ReadThread, session, CREATE_SUSPENDED, &threadId) : nullptr;
    if (!thread) {
        VEK_LOG("VirtualChannelServer: no read thread for %s (%lu)\n", name.c_str(),
                static_cast<unsigned long>(GetLastError()));
        session->Release();
        session->Release();
        m_api.close(channel);
        SetActive(false);
        return 0;
    }

    DWORD resumeError;
    {
        MutexLock lock(m_lock);
        // Under the lock, so that a Close on another thread never waits for a thread still
        // suspended, and the thread's first Send waits until the handles are in place.
        if (ResumeThread(thread) != static_cast<DWORD>(-1)) {
            m_channel = channel;
            m_file = file;
            m_session = session;
            m_readThread = thread;
            m_readThreadId = threadId;
            return 1;
        }
        resumeError = GetLastError();
    }
    VEK_LOG("VirtualChannelServer: the read thread for %s did not start (%lu)\n", name.c_str(),
            static_cast<unsigned long>(resumeError));
    DiscardUnstartedThread(thread, session);
    session->Release();
    m_api.close(channel);
    SetActive(false);
    return 0;
}

void VirtualChannelServer::DiscardUnstartedThread(HANDLE thread, ReadSession* session)
{
    // Should the thread run after all, it ends at once and releases its reference itself.
    InterlockedExchange(&session->stop, 1);
    SetEvent(session->wake);
    // A thread that never ran holds no lock and has changed nothing, so ending it is safe; what
    // it owns is its reference to the session, which its body would have released.
    if (TerminateThread(thread, 0) && WaitForSingleObject(thread, kCloseWaitMs) == WAIT_OBJECT_0) {
        session->Release();
        CloseHandle(thread);
    } else {
        VEK_LOG("VirtualChannelServer: the read thread that did not start could not be ended\n");
        m_leftThreads.push_back(thread);
    }
}

int VirtualChannelServer::Close()
{
    ReadSession* session;
    HANDLE thread;
    DWORD threadId;
    {
        MutexLock lock(m_lock);
        Connection::Close();
        session = m_session;
        thread = m_readThread;
        threadId = m_readThreadId;
        m_session = nullptr;
        m_readThread = nullptr;
        m_readThreadId = 0;
    }

    if (session) {
        VEK_LOG("VCS Read thread, waiting for term.\n");
        InterlockedExchange(&session->stop, 1);
        SetEvent(session->wake);
        if (thread) {
            // Never wait for ever: the owner may call Close holding a lock its callback, on the
            // read thread, is waiting for (the shell's connection lock).
            if (threadId != GetCurrentThreadId() && WaitForSingleObject(thread, kCloseWaitMs) == WAIT_OBJECT_0) {
                CloseHandle(thread);
                VEK_LOG("VCS Read thread, terminated.\n");
            } else {
                VEK_LOG("VCS Read thread still in the receive callback; it ends by itself.\n");
                m_leftThreads.push_back(thread);
            }
        }
        session->Release();
    }

    {
        MutexLock lock(m_lock);
        if (m_channel) {
            VEK_LOG("Closing virtual channel\n");
            m_api.close(m_channel);
            m_channel = nullptr;
            m_file = nullptr;
        }
    }
    // Writes this thread issued complete at its alertable waits.
    SleepEx(100, TRUE);
    return 0;
}

uint32_t VirtualChannelServer::PartialPacketBytes()
{
    MutexLock lock(m_lock);
    return m_session ? m_session->gathered.load() : 0;
}

bool VirtualChannelServer::Send(Packet* packet)
{
    bool sent = false;
    {
        MutexLock lock(m_lock);
        const uint32_t length = packet->WireLength();
        if (!IsActive() || !m_file || length == 0)
            return false;
        WriteRequest* request = new WriteRequest();
        request->packet = packet;
        packet->AddRef();
        if (WriteFileEx(m_file, packet->Data(), length, &request->overlapped, &WriteDone)) {
            sent = true;
        } else {
            const DWORD error = GetLastError();
            VEK_LOG("handle %lu, data: 0x%lx, length: %lu, error: %lu %s",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_file)),
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(packet->Data())),
                    static_cast<unsigned long>(length), static_cast<unsigned long>(error),
                    SystemErrorText(error).c_str());
            packet->Release();
            delete request;
        }
    }
    SleepEx(0, TRUE);
    return sent;
}
