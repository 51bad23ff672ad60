/*
 * Plays the RDP client's side for the plug-in. FakeRdpClient is one instance per process; its
 * static Init, Open, Close and Write are handed to VirtualChannelEntry. They record what the
 * plug-in registers and writes, and queue write completions for a worker thread that Reset starts.
 * Deliver feeds session packets as flagged chunks through the registered open-event procedure.
 * TestSessionWindow records messages in globals guarded by one mutex, and LoadedPlugin resolves
 * the plug-in's exports by name. Reset must run before the plug-in is entered, and StopCompleter
 * before it unloads.
 */
#include "PluginHarness.h"


#include <algorithm>
#include <cstring>
#include <tlhelp32.h>

namespace {

// These are the only handle values the fake hands out. Open checks for the init handle, and Close
// and Write check for the open handle, so any other value is refused.
constexpr DWORD kOpenHandle = 0x4711;
LPVOID const kInitHandle = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x5151));

} // namespace

// Thread body for an ExitCall. It blocks on the start event so that several threads are released
// together, then stores the exit's result in the ExitCall, which must outlive the thread.
DWORD WINAPI CallExit(LPVOID param)
{
    ExitCall* call = static_cast<ExitCall*>(param);
    WaitForSingleObject(call->start, INFINITE);
    call->result = call->exit();
    return 0;
}

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Cuts the string after the last backslash or slash and keeps the separator, so a file name
    // can be appended. With no separator, npos + 1 is 0 and the whole string is erased.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder;
}


// ---------------------------------------------------------------------------------------------

FakeRdpClient& FakeRdpClient::Get()
{
    // A function-local static, created on first use. The static entry points reach it through Get
    // because the channel API passes them no context.
    static FakeRdpClient client;
    return client;
}

void FakeRdpClient::Reset()
{
    // The old completer is joined before the state is cleared, so it cannot complete a write of an
    // earlier plug-in through a procedure about to be nulled. On the first Reset nothing is
    // joinable, so this is harmless.
    StopCompleter();
    std::lock_guard<std::mutex> lock(m_lock);
    m_initProc = nullptr;
    m_openProc = nullptr;
    m_initCalls = 0;
    m_openCalls = 0;
    m_closeCalls = 0;
    m_channelName.clear();
    m_assembling.clear();
    m_written.clear();
    m_completions.clear();
    // This must be false before the new thread starts; otherwise the thread's first wait would see
    // stop and return at once.
    m_stopCompleter = false;
    m_completer = std::thread([this] { CompleterMain(); });
}

void FakeRdpClient::StopCompleter()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The flag is set and notified under the lock, so the completer cannot miss the wake-up
        // between checking its predicate and waiting.
        m_stopCompleter = true;
        m_changed.notify_all();
    }
    // joinable is false after a join, so a second StopCompleter, such as Reset after a test's
    // Unload, does nothing.
    if (m_completer.joinable())
        m_completer.join();
}

void FakeRdpClient::CompleterMain()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopCompleter || !m_completions.empty(); });
        // Pending completions are drained even after stop is requested; the thread returns only
        // when stop is set and the queue is empty. For example, stop with two queued entries
        // delivers both, then returns.
        if (m_completions.empty())
            return;
        void* userData = m_completions.front();
        m_completions.pop_front();
        PCHANNEL_OPEN_EVENT_FN proc = m_openProc;
        // The lock is released around the callback so that the plug-in may call Write from inside
        // the completion; Write takes m_lock.
        lock.unlock();
        if (proc)
            proc(kOpenHandle, CHANNEL_EVENT_WRITE_COMPLETE, userData, 0, 0, 0);
        lock.lock();
    }
}

CHANNEL_ENTRY_POINTS FakeRdpClient::EntryPoints() const
{
    CHANNEL_ENTRY_POINTS points = {};
    points.cbSize = sizeof(points);
    points.protocolVersion = VIRTUAL_CHANNEL_VERSION_WIN2000;
    points.pVirtualChannelInit = &FakeRdpClient::Init;
    points.pVirtualChannelOpen = &FakeRdpClient::Open;
    points.pVirtualChannelClose = &FakeRdpClient::Close;
    points.pVirtualChannelWrite = &FakeRdpClient::Write;
    return points;
}

BOOL FakeRdpClient::CallEntry(PVIRTUALCHANNELENTRY entry, PCHANNEL_ENTRY_POINTS points)
{
    // Init refuses with CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY while this is false. A call made
    // after the entry returns, for example from another thread, is therefore refused.
    m_insideEntry = true;
    const BOOL result = entry(points);
    m_insideEntry = false;
    return result;
}

void FakeRdpClient::Connected()
{
    // Does nothing until a successful Init has stored the plug-in's init-event procedure.
    if (PCHANNEL_INIT_EVENT_FN proc = m_initProc)
        proc(kInitHandle, CHANNEL_EVENT_CONNECTED, nullptr, 0);
}

void FakeRdpClient::Terminated()
{
    if (PCHANNEL_INIT_EVENT_FN proc = m_initProc)
        proc(kInitHandle, CHANNEL_EVENT_TERMINATED, nullptr, 0);
}

void FakeRdpClient::Deliver(const Bytes& packet)
{
    PCHANNEL_OPEN_EVENT_FN proc = m_openProc;
    if (!proc)
        return;
    const uint32_t total = static_cast<uint32_t>(packet.size());
    // Each chunk carries the whole length and the FIRST/LAST flags. With 1600-byte chunks, a
    // 3500-byte packet gives 1600 bytes (FIRST), 1600 bytes (no flag, a middle chunk) and 300
    // bytes (LAST). An empty packet gives one zero-length call with both flags set.
    for (uint32_t offset = 0; offset < total || offset == 0; offset += CHANNEL_CHUNK_LENGTH) {
        const uint32_t length = std::min<uint32_t>(CHANNEL_CHUNK_LENGTH, total - offset);
        uint32_t flags = 0;
        if (offset == 0)
            flags |= CHANNEL_FLAG_FIRST;
        if (offset + length == total)
            flags |= CHANNEL_FLAG_LAST;
        // The RDP client's buffer is valid only during the call.
        Bytes chunk(packet.begin() + offset, packet.begin() + offset + length);
        proc(kOpenHandle, CHANNEL_EVENT_DATA_RECEIVED, chunk.data(), length, total, flags);
        if (total == 0)
            break;
    }
}

size_t FakeRdpClient::WrittenCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_written.size();
}

std::vector<WrittenPacket> FakeRdpClient::Written()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<WrittenPacket> packets;
    for (const Bytes& bytes : m_written) {
        WrittenPacket packet;
        // Copies are made under the lock, so the caller gets a snapshot that later writes from the
        // plug-in's threads cannot change.
        DecodePacketHeader(bytes.data(), bytes.size(), &packet.header);
        packet.payload.assign(bytes.begin() + kPacketHeaderBytes, bytes.end());
        packets.push_back(std::move(packet));
    }
    return packets;
}

bool FakeRdpClient::WaitForWritten(size_t count, DWORD timeoutMs)
{
    // count is a total, not an increment, so callers add the count they saw beforehand, as
    // Exchange does.
    return PumpUntil([&] { return WrittenCount() >= count; }, timeoutMs);
}

std::string FakeRdpClient::ChannelName()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_channelName;
}

UINT VCAPITYPE FakeRdpClient::Init(LPVOID* initHandle, PCHANNEL_DEF channels, INT count, ULONG version,
                                   PCHANNEL_INIT_EVENT_FN proc)
{
    FakeRdpClient& self = Get();
    ++self.m_initCalls;
    if (!self.m_insideEntry)
        return CHANNEL_RC_NOT_IN_VIRTUALCHANNELENTRY;
    // Only a single-channel registration at the Win2000 version with every pointer present is
    // accepted. Anything else is refused before the name is recorded.
    if (!initHandle || !channels || count != 1 || version != VIRTUAL_CHANNEL_VERSION_WIN2000 || !proc)
        return CHANNEL_RC_BAD_CHANNEL;
    {
        std::lock_guard<std::mutex> lock(self.m_lock);
        // strnlen bounds the copy by the name array, so a name that fills the array without a
        // terminator is still taken whole.
        self.m_channelName.assign(channels[0].name, strnlen(channels[0].name, sizeof(channels[0].name)));
    }
    channels[0].options |= CHANNEL_OPTION_INITIALIZED;
    *initHandle = kInitHandle;
    // The procedure is stored after the handle is handed back; Connected and Terminated read it
    // atomically.
    self.m_initProc = proc;
    return CHANNEL_RC_OK;
}

UINT VCAPITYPE FakeRdpClient::Open(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_FN proc)
{
    FakeRdpClient& self = Get();
    ++self.m_openCalls;
    if (initHandle != kInitHandle)
        return CHANNEL_RC_BAD_INIT_HANDLE;
    if (!openHandle || !proc)
        return CHANNEL_RC_BAD_PROC;
    // The name must match the one Init recorded, byte for byte.
    if (self.ChannelName() != name)
        return CHANNEL_RC_UNKNOWN_CHANNEL_NAME;
    *openHandle = kOpenHandle;
    self.m_openProc = proc;
    return CHANNEL_RC_OK;
}

UINT VCAPITYPE FakeRdpClient::Close(DWORD openHandle)
{
    FakeRdpClient& self = Get();
    // The call is counted before the handle check, so refused closes count too; tests use
    // CloseCalls to see that the channel was closed once.
    ++self.m_closeCalls;
    return openHandle == kOpenHandle ? CHANNEL_RC_OK : CHANNEL_RC_BAD_CHANNEL_HANDLE;
}

UINT VCAPITYPE FakeRdpClient::Write(DWORD openHandle, LPVOID data, ULONG length, LPVOID userData)
{
    FakeRdpClient& self = Get();
    if (openHandle != kOpenHandle)
        return CHANNEL_RC_BAD_CHANNEL_HANDLE;
    // Empty writes are refused and are neither assembled nor queued for completion.
    if (!data || length == 0)
        return CHANNEL_RC_NULL_DATA;
    std::lock_guard<std::mutex> lock(self.m_lock);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    self.m_assembling.insert(self.m_assembling.end(), bytes, bytes + length);
    // The packet's length word says where it ends.
    if (self.m_assembling.size() >= 8 && self.m_assembling.size() >= LoadLE32(self.m_assembling.data() + 4)) {
        self.m_written.push_back(self.m_assembling);
        self.m_assembling.clear();
    }
    // Completed later, on the completion thread.
    self.m_completions.push_back(userData);
    // Each accepted Write queues exactly one completion, including a write that only adds a middle
    // chunk. The notify wakes CompleterMain.
    self.m_changed.notify_all();
    return CHANNEL_RC_OK;
}

// ---------------------------------------------------------------------------------------------

namespace {

std::mutex g_windowLock;
std::vector<TestSessionWindow::Call> g_calls;
std::vector<UINT> g_received;

// Proc compares each message against RegisterWindowMessageW of these names. The same name yields
// the same number within the session, so the plug-in's own registrations match.
const wchar_t* const kVekAppNames[] = {L"VEKAPPHELLO", L"VEKAPPCONNECTED", L"VEKAPPTASKBARICON", L"VEKAPPQUITOK",
                                       L"VEKAPPDISCONNECTTIMEOUT", L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE",
                                       L"VEKAPPQUIT"};

} // namespace

WNDPROC TestSessionWindow::OwnProc()
{
    return &TestSessionWindow::Proc;
}

LRESULT CALLBACK TestSessionWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    for (const wchar_t* name : kVekAppNames) {
        if (message == RegisterWindowMessageW(name)) {
            Call call{name, wParam, lParam, {}};
            // Only VEKAPPCONNECTED carries a pointer in wParam. The GUID is copied while the
            // message is being handled, so Calls later holds the value rather than the pointer.
            if (std::wstring(name) == L"VEKAPPCONNECTED" && wParam)
                memcpy(&call.guid, reinterpret_cast<const void*>(wParam), sizeof(GUID));
            std::lock_guard<std::mutex> lock(g_windowLock);
            g_calls.push_back(call);
            // VEKAPP messages answer 0 and are neither counted in g_received nor passed to
            // DefWindowProcW.
            return 0;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_windowLock);
        // Every other message that reaches this procedure is counted, so Received shows what a
        // subclass passed on.
        g_received.push_back(message);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TestSessionWindow::TestSessionWindow()
{
    {
        std::lock_guard<std::mutex> lock(g_windowLock);
        // Clearing here drops the records of an earlier window. A second window alive at the same
        // time would share the records and wipe them.
        g_calls.clear();
        g_received.clear();
    }
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TscShellContainerClass";
    // For later windows this registration fails because the class already exists. Creation then
    // uses the existing class, which has the same procedure.
    RegisterClassW(&windowClass);
    // Without a caption: Wine (with no window manager on the display) waits up to 2 s for a
    // captioned window to be withdrawn whenever it is hidden.
    m_window = CreateWindowExW(0, L"TscShellContainerClass", L"Session", WS_POPUP, 10, 10, 400, 300,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(m_window, SW_SHOWNOACTIVATE);
    // Processes the creation and show messages before a test checks visibility or subclassing.
    PumpFor(20);
}

TestSessionWindow::~TestSessionWindow()
{
    DestroyWindow(m_window);
    // Runs the messages caused by destruction before the plug-in is unloaded.
    PumpFor(20);
}

std::vector<TestSessionWindow::Call> TestSessionWindow::Calls()
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    return g_calls;
}

int TestSessionWindow::Received(UINT message)
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    return static_cast<int>(std::count(g_received.begin(), g_received.end(), message));
}

// ---------------------------------------------------------------------------------------------

LoadedPlugin::LoadedPlugin(const std::wstring& path) : m_module(LoadLibraryW(path.c_str()))
{
    if (!m_module)
        return;
    // Exports are looked up by undecorated name. A missing one leaves its pointer null, which the
    // tests check before calling.
    auto get = [this](const char* name) { return GetProcAddress(m_module, name); };
    EnableLayered = reinterpret_cast<decltype(EnableLayered)>(get("EnableLayered"));
    RegisterTest = reinterpret_cast<decltype(RegisterTest)>(get("RegisterTest"));
    SetAutoStartOptions = reinterpret_cast<decltype(SetAutoStartOptions)>(get("SetAutoStartOptions"));
    SetSharedMemory = reinterpret_cast<decltype(SetSharedMemory)>(get("SetSharedMemory"));
    SetWorkareaInfo = reinterpret_cast<decltype(SetWorkareaInfo)>(get("SetWorkareaInfo"));
    VEKClipAll = reinterpret_cast<decltype(VEKClipAll)>(get("VEKClipAll"));
    VEKClipNone = reinterpret_cast<decltype(VEKClipNone)>(get("VEKClipNone"));
    VEKGotDisconnect = reinterpret_cast<decltype(VEKGotDisconnect)>(get("VEKGotDisconnect"));
    VirtualChannelEntry = reinterpret_cast<PVIRTUALCHANNELENTRY>(get("VirtualChannelEntry"));
    VirtualChannelExit = reinterpret_cast<decltype(VirtualChannelExit)>(get("VirtualChannelExit"));
}

LoadedPlugin::~LoadedPlugin()
{
    if (m_module)
        FreeLibrary(m_module);
}

// ---------------------------------------------------------------------------------------------

std::vector<ChildProcess> ChildProcessesNamed(const wchar_t* exeName)
{
    std::vector<ChildProcess> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Only direct children of this process with a case-insensitively matching exe name are
        // kept; grandchildren are not found.
        if (entry.th32ParentProcessID != GetCurrentProcessId() || _wcsicmp(entry.szExeFile, exeName) != 0)
            continue;
        ChildProcess child{entry.th32ProcessID, {}};
        // The image path stays empty when the process cannot be opened or queried, for example one
        // that ended after the snapshot.
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            wchar_t image[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            if (QueryFullProcessImageNameW(process, 0, image, &size))
                child.image = image;
            CloseHandle(process);
        }
        found.push_back(child);
    }
    CloseHandle(snapshot);
    return found;
}

bool WaitForProcessesToEnd(const std::vector<ChildProcess>& processes, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    bool all = true;
    for (const ChildProcess& child : processes) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, child.id);
        if (!process)
            continue; // already gone
        const DWORD elapsed = GetTickCount() - start;
        // One budget is shared across all processes: each wait gets what remains of timeoutMs
        // since the start. For example, 10000 ms with a first wait of 7000 ms leaves 3000 ms for
        // the rest. Unsigned subtraction of GetTickCount values stays correct across its
        // wraparound.
        const DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        // Polls with a zero wait while PumpUntil runs this thread's messages.
        if (!PumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, left))
            all = false;
        CloseHandle(process);
    }
    return all;
}

std::vector<DWORD> ThreadsOfThisProcess()
{
    std::vector<DWORD> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists threads of every process, so only those owned by this one are kept.
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            threads.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return threads;
}
