// VekFakePlugin.dll: a stand-in virtual-channel plug-in for the testbed (x64, never shipped). It
// exports only VirtualChannelEntry and talks over the shared library's real VirtualChannelClient,
// the way the seamless plug-in does (Factory, RegistryConfig, entry points, connected and
// terminated callbacks), to VekFakeShell.exe on the session side, which echoes every ordinary
// packet (testbed/fakeshell/FakeShellProtocol.h).
//
// After each channel connection it waits for the shell's hello, then does what the environment
// asks (the session host passes its environment on; Wine takes it from the Linux side):
//   VEK_FAKEPLUGIN_RESULTS       file the results are appended to, one "key words..." line each
//   VEK_FAKEPLUGIN_PACKETS       comma list: random packets to send and check after the 1st, 2nd,
//                                ... connection (default none). Sizes 32..16000 bytes (the first
//                                ones 32, 1600, 1601, 3200, 16000), random bytes; every echo is
//                                compared byte for byte and every write completion counted
//   VEK_FAKEPLUGIN_SEED          seed of sizes and bytes (default 1)
//   VEK_FAKEPLUGIN_WINDOW        "x,y,width,height,colorref": after the first hello the shell shows
//                                a top-most window of that colour on the session display
//   VEK_FAKEPLUGIN_MESSAGES      "1": send the session window's registered messages as the
//                                seamless plug-in does: "VEKAPPHELLO", "VEKAPPCONNECTED",
//                                "VEKAPPTASKBARICON" after the first hello; before the log-off
//                                the shutdown questions ("VEKAPPQUITOK" again after 250 ms while
//                                the answer is 2, then "VEKAPPDISCONNECTTIMEOUT" and
//                                "VEKAPPDISCONNECTTIMEOUTIMMEDIATE" unless the answer was 1 or 3,
//                                then "VEKAPPQUIT"; an answer 0 to it ends the process)
//   VEK_FAKEPLUGIN_LOGOFF_AFTER  n: after the n-th connection's work the shell is asked to log the
//                                session off (kFakeLogoff)
//   VEK_FAKEPLUGIN_LOGOFF_GATE   a file: the log-off waits until it exists (at most 120 s), so that
//                                a test ends the session only once it saw what it looks for
//
// Result lines: entry, connected, hello, window, message, echo, stats, done, logoff, terminated,
// final, error. Every "error" line is a failure the driver reports.

#include "FakeShellProtocol.h"

#include <libcommon/Config.h>
#include <libcommon/Connection.h>
#include <libcommon/Factory.h>
#include <libcommon/Packet.h>
#include <libcommon/PacketHeader.h>
#include <libcommon/VirtualChannelClient.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testbed;

// Packet codes of the echo packets: outside the product's (0, 1024..1052) and the fake shell's.
constexpr uint32_t kEchoTypeBase = 0x6000;
constexpr uint32_t kMinPacket = 32;
constexpr uint32_t kMaxPacket = 16000;
// Packets sent ahead of their echoes: keeps a few hundred kilobytes on the way.
constexpr size_t kWindow = 24;
constexpr DWORD kReplyWaitMs = 30000;
constexpr DWORD kCompletionWaitMs = 15000;

struct Settings {
    std::wstring results;
    std::vector<uint32_t> packets;
    uint32_t seed = 1;
    bool window = false;
    uint32_t windowWords[5] = {};
    bool messages = false;
    uint32_t logoffAfter = 0;
    std::wstring logoffGate;
};

struct Plugin {
    Settings settings;
    Config* config = nullptr;
    Connection* connection = nullptr;
    std::mutex fileLock;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> inbox;
    unsigned connectedCount = 0;
    bool stop = false;
    std::thread worker;
    std::atomic<uint32_t> packetsSent{0};
    std::atomic<uint32_t> completions{0};
    std::atomic<uint64_t> chunks{0};
    std::atomic<uint32_t> sendFailures{0};
};

Plugin* g_plugin = nullptr;

std::wstring Env(const wchar_t* name)
{
    wchar_t value[2048];
    const DWORD n = GetEnvironmentVariableW(name, value, 2048);
    return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

std::vector<uint32_t> Numbers(const std::wstring& text)
{
    std::vector<uint32_t> numbers;
    const wchar_t* p = text.c_str();
    while (*p) {
        wchar_t* end = nullptr;
        numbers.push_back(static_cast<uint32_t>(wcstoul(p, &end, 0)));
        if (end == p)
            break;
        p = *end == L',' ? end + 1 : end;
    }
    return numbers;
}

void Result(const char* format, ...)
{
    Plugin* plugin = g_plugin;
    if (!plugin || plugin->settings.results.empty())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(plugin->fileLock);
    FILE* file = _wfopen(plugin->settings.results.c_str(), L"a");
    if (file) {
        fprintf(file, "%s\n", text);
        fclose(file);
    }
}

uint32_t LoadWord(const std::vector<uint8_t>& bytes, size_t index)
{
    return (index + 1) * 4 <= bytes.size() ? LoadLE32(bytes.data() + index * 4) : 0;
}

void OnWriteDone(Packet*) { ++g_plugin->completions; }

// The VirtualChannelWrite calls a packet takes: one per channel chunk of 1600 bytes (the RDP
// client's CHANNEL_CHUNK_LENGTH, spelled out so that a wrong constant in the channel client shows).
uint32_t ChunksOf(uint32_t bytes)
{
    return (bytes + 1599) / 1600;
}

// Sends a packet made of these bytes; the completion is counted.
bool SendBytes(const std::vector<uint8_t>& bytes)
{
    Packet* packet = Packet::Create();
    if (!packet->InitFromBytes(bytes.data(), bytes.size())) { // one reference: ours
        packet->AddRef();
        packet->Release();
        return false;
    }
    packet->SetCompletion(&OnWriteDone);
    ++g_plugin->packetsSent;
    g_plugin->chunks += ChunksOf(static_cast<uint32_t>(bytes.size()));
    const int sent = g_plugin->connection->SendPacket(packet);
    packet->Release();
    if (!sent)
        ++g_plugin->sendFailures;
    return sent != 0;
}

std::vector<uint8_t> WordPacket(uint32_t type, const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes(PacketBytesForWords(static_cast<uint32_t>(words.size())), 0);
    StoreLE32(bytes.data(), kPacketVersion);
    StoreLE32(bytes.data() + 4, static_cast<uint32_t>(bytes.size()));
    StoreLE32(bytes.data() + 16, type);
    for (size_t i = 0; i < words.size(); ++i)
        StoreLE32(bytes.data() + kPacketHeaderBytes + 4 * i, words[i]);
    return bytes;
}

// The next received packet; false after the time-out or when the plug-in stops.
bool NextPacket(std::vector<uint8_t>* packet, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_plugin->lock);
    if (!g_plugin->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [] { return g_plugin->stop || !g_plugin->inbox.empty(); }) ||
        g_plugin->inbox.empty())
        return false;
    *packet = std::move(g_plugin->inbox.front());
    g_plugin->inbox.pop_front();
    return true;
}

// Waits for a packet of the type, skipping others (which are reported).
bool WaitPacket(uint32_t type, std::vector<uint8_t>* packet, DWORD timeoutMs = kReplyWaitMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end || !NextPacket(packet, static_cast<DWORD>(end - now)))
            return false;
        if (LoadWord(*packet, 4) == type)
            return true;
        Result("error unexpected packet type 0x%x of %zu bytes while waiting for 0x%x", LoadWord(*packet, 4),
               packet->size(), type);
    }
}

bool WaitCompletions(DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    // A packet that could not be sent is finished by SendPacket: its completion runs as well.
    while (g_plugin->completions < g_plugin->packetsSent) {
        {
            std::lock_guard<std::mutex> guard(g_plugin->lock);
            if (g_plugin->stop)
                return false;
        }
        if (GetTickCount64() >= end)
            return false;
        Sleep(10);
    }
    return true;
}

HWND SessionWindow() { return FindWindowW(L"TscShellContainerClass", nullptr); }

LRESULT Ask(const wchar_t* name, WPARAM wParam, LPARAM lParam)
{
    HWND window = SessionWindow();
    if (!window) {
        Result("error no session window for %ls", name);
        return -1;
    }
    const LRESULT answer = SendMessageW(window, RegisterWindowMessageW(name), wParam, lParam);
    Result("message %ls answer=%lld", name, static_cast<long long>(answer));
    return answer;
}

// The plug-in's greeting of the session window after a valid hello.
void GreetSessionWindow(const std::vector<uint8_t>& hello)
{
    Ask(L"VEKAPPHELLO", 0, 0);
    GUID session = {};
    session.Data1 = LoadWord(hello, kPacketHeaderWords + 1);
    session.Data2 = static_cast<unsigned short>(LoadWord(hello, kPacketHeaderWords + 2));
    Ask(L"VEKAPPCONNECTED", reinterpret_cast<WPARAM>(&session), 0);
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    Ask(L"VEKAPPTASKBARICON", reinterpret_cast<WPARAM>(icon), reinterpret_cast<LPARAM>(icon));
}

// The plug-in's shutdown questions. False when the process is to end (answer 0 to the quit).
bool ShutdownQuestions()
{
    const WPARAM graceSeconds = 5;
    LRESULT answer = Ask(L"VEKAPPQUITOK", graceSeconds, 0);
    while (answer == 2) {
        SleepEx(250, TRUE);
        answer = Ask(L"VEKAPPQUITOK", graceSeconds, 0);
    }
    if (answer == 3)
        return true; // the session stays
    if (answer != 1) {
        Ask(L"VEKAPPDISCONNECTTIMEOUT", 0, 0);
        Ask(L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE", 0, 0);
    }
    return Ask(L"VEKAPPQUIT", 0, 0) != 0;
}

void ShowSessionWindow()
{
    const uint32_t* w = g_plugin->settings.windowWords;
    if (!SendBytes(WordPacket(kFakeWindow, {w[0], w[1], w[2], w[3], w[4]}))) {
        Result("error the window request could not be sent");
        return;
    }
    std::vector<uint8_t> reply;
    if (!WaitPacket(kFakeWindow, &reply)) {
        Result("error no answer to the window request");
        return;
    }
    Result("window handle=0x%x at %u,%u size %ux%u colour 0x%06x", LoadWord(reply, kPacketHeaderWords), w[0], w[1],
           w[2], w[3], w[4]);
}

// count random packets, each echoed by the shell and compared byte for byte.
void EchoPackets(unsigned connection, uint32_t count, std::mt19937& random)
{
    static const uint32_t kEdgeSizes[] = {kMinPacket, 1600, 1601, 3200, kMaxPacket};
    std::uniform_int_distribution<uint32_t> sizes(kMinPacket, kMaxPacket);
    std::uniform_int_distribution<uint32_t> bytes(0, 255);
    std::deque<std::vector<uint8_t>> waiting;
    uint32_t sent = 0, echoed = 0, mismatches = 0;
    uint64_t payload = 0;
    const uint32_t completionsBefore = g_plugin->completions;
    const uint32_t packetsBefore = g_plugin->packetsSent;
    const ULONGLONG start = GetTickCount64();
    while (echoed < count) {
        while (sent < count && waiting.size() < kWindow) {
            const uint32_t size = sent < sizeof(kEdgeSizes) / sizeof(kEdgeSizes[0]) ? kEdgeSizes[sent] : sizes(random);
            std::vector<uint8_t> packet(size);
            for (uint32_t i = kPacketHeaderBytes; i < size; ++i)
                packet[i] = static_cast<uint8_t>(bytes(random));
            const uint32_t header[8] = {kPacketVersion, size, 0, 0, kEchoTypeBase + (sent & 0xFF), 0, 0, 0};
            for (size_t i = 0; i < 8; ++i)
                StoreLE32(packet.data() + 4 * i, header[i]);
            if (size >= kPacketHeaderBytes + 4)
                StoreLE32(packet.data() + kPacketHeaderBytes, sent); // sequence number
            if (!SendBytes(packet)) {
                Result("error packet %u of %u bytes could not be sent", sent, size);
                return;
            }
            payload += size - kPacketHeaderBytes;
            waiting.push_back(std::move(packet));
            ++sent;
        }
        std::vector<uint8_t> echo;
        if (!NextPacket(&echo, kReplyWaitMs)) {
            Result("error echo %u of %u missing (%zu waiting)", echoed, count, waiting.size());
            return;
        }
        const uint32_t type = LoadWord(echo, 4);
        if (type < kEchoTypeBase || type > kEchoTypeBase + 0xFF) {
            Result("error unexpected packet type 0x%x of %zu bytes among the echoes", type, echo.size());
            continue;
        }
        if (echo != waiting.front()) {
            if (mismatches++ < 5)
                Result("error echo %u differs: %zu bytes back for %zu sent", echoed, echo.size(),
                       waiting.front().size());
        }
        waiting.pop_front();
        ++echoed;
    }
    const bool completed = WaitCompletions(kCompletionWaitMs);
    Result("echo %u sent=%u echoed=%u mismatches=%u payload_bytes=%llu completions=%u of %u ms=%llu", connection, sent,
           echoed, mismatches, static_cast<unsigned long long>(payload), g_plugin->completions - completionsBefore,
           g_plugin->packetsSent - packetsBefore, static_cast<unsigned long long>(GetTickCount64() - start));
    if (!completed)
        Result("error write completions missing: %u of %u", static_cast<uint32_t>(g_plugin->completions),
               static_cast<uint32_t>(g_plugin->packetsSent));
}

void AskStats(unsigned connection)
{
    std::vector<uint8_t> stats;
    if (!SendBytes(WordPacket(kFakeStats, {})) || !WaitPacket(kFakeStats, &stats)) {
        Result("error no statistics from the shell");
        return;
    }
    const uint32_t notifications = LoadWord(stats, kPacketHeaderWords + 4);
    std::string codes;
    for (uint32_t i = 0; i < notifications && i < 64; ++i)
        codes += (i ? "," : "") + std::to_string(LoadWord(stats, kPacketHeaderWords + 5 + i));
    Result("stats %u received=%u completions=%u payload_bytes=%u inits=%u notifications=%s", connection,
           LoadWord(stats, kPacketHeaderWords), LoadWord(stats, kPacketHeaderWords + 1),
           LoadWord(stats, kPacketHeaderWords + 2), LoadWord(stats, kPacketHeaderWords + 3),
           codes.empty() ? "-" : codes.c_str());
}

void RunConnection(unsigned connection, std::mt19937& random)
{
    const Settings& settings = g_plugin->settings;
    std::vector<uint8_t> hello;
    if (!WaitPacket(kFakeHello, &hello)) {
        Result("error no hello from the shell after connection %u", connection);
        return;
    }
    Result("hello %u inits=%u pid=%u", connection, LoadWord(hello, kPacketHeaderWords),
           LoadWord(hello, kPacketHeaderWords + 1));
    if (connection == 1 && settings.messages)
        GreetSessionWindow(hello);
    if (connection == 1 && settings.window)
        ShowSessionWindow();
    const uint32_t count = connection <= settings.packets.size() ? settings.packets[connection - 1] : 0;
    if (count)
        EchoPackets(connection, count, random);
    AskStats(connection);
    Result("done %u", connection);
    if (connection != settings.logoffAfter)
        return;
    if (settings.messages && !ShutdownQuestions()) {
        Result("exit on the quit answer");
        ExitProcess(0); // what the plug-in does when the client answers 0 to "VEKAPPQUIT"
    }
    if (!settings.logoffGate.empty()) {
        const ULONGLONG deadline = GetTickCount64() + 120000;
        while (GetFileAttributesW(settings.logoffGate.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < deadline)
            Sleep(50);
        if (GetFileAttributesW(settings.logoffGate.c_str()) == INVALID_FILE_ATTRIBUTES)
            Result("error the log-off gate never opened");
    }
    std::vector<uint8_t> answer;
    if (!SendBytes(WordPacket(kFakeLogoff, {0}))) {
        Result("error the log-off request could not be sent");
        return;
    }
    // The shell answers after WTSLogoffSession; the session may end before the answer is relayed.
    if (WaitPacket(kFakeLogoff, &answer, 5000))
        Result("logoff result=%u error=%u", LoadWord(answer, kPacketHeaderWords),
               LoadWord(answer, kPacketHeaderWords + 1));
    else
        Result("logoff sent");
}

void WorkerMain()
{
    std::mt19937 random(g_plugin->settings.seed);
    for (unsigned connection = 1;; ++connection) {
        {
            std::unique_lock<std::mutex> lock(g_plugin->lock);
            g_plugin->changed.wait(lock, [&] { return g_plugin->stop || g_plugin->connectedCount >= connection; });
            if (g_plugin->stop)
                return;
        }
        RunConnection(connection, random);
    }
}

// ---- Callbacks of the channel ----------------------------------------------------------------------

// The dispatcher thread of the channel: keep a copy and hand it to the worker.
void OnPacket(Packet* packet, void*)
{
    if (!packet) {
        Result("error a packet of another version (%u) arrived", g_plugin->connection->PeerVersion());
        return;
    }
    std::vector<uint8_t> bytes(packet->Data(), packet->Data() + packet->Size());
    std::lock_guard<std::mutex> guard(g_plugin->lock);
    g_plugin->inbox.push_back(std::move(bytes));
    g_plugin->changed.notify_all();
}

// The channel opened (CHANNEL_EVENT_CONNECTED, on the RDP client's thread).
void OnConnected()
{
    unsigned count;
    {
        std::lock_guard<std::mutex> guard(g_plugin->lock);
        count = ++g_plugin->connectedCount;
        // What arrived on an earlier connection belongs to it.
        g_plugin->inbox.clear();
        g_plugin->changed.notify_all();
    }
    Result("connected %u", count);
}

// CHANNEL_EVENT_TERMINATED: the plug-in's exit.
void OnTerminated()
{
    Plugin* plugin = g_plugin;
    {
        std::lock_guard<std::mutex> guard(plugin->lock);
        plugin->stop = true;
        plugin->changed.notify_all();
    }
    if (plugin->worker.joinable() && plugin->worker.get_id() != std::this_thread::get_id())
        plugin->worker.join();
    int closed = -1;
    if (plugin->connection) {
        closed = plugin->connection->Close();
        delete plugin->connection;
        plugin->connection = nullptr;
    }
    if (plugin->config) {
        plugin->config->Release();
        plugin->config = nullptr;
    }
    Result("terminated close=%d", closed);
    Result("final packets=%u completions=%u chunks=%llu send_failures=%u",
           static_cast<uint32_t>(plugin->packetsSent), static_cast<uint32_t>(plugin->completions),
           static_cast<unsigned long long>(plugin->chunks), static_cast<uint32_t>(plugin->sendFailures));
}

Settings ReadSettings()
{
    Settings settings;
    settings.results = Env(L"VEK_FAKEPLUGIN_RESULTS");
    settings.packets = Numbers(Env(L"VEK_FAKEPLUGIN_PACKETS"));
    const std::wstring seed = Env(L"VEK_FAKEPLUGIN_SEED");
    if (!seed.empty())
        settings.seed = static_cast<uint32_t>(wcstoul(seed.c_str(), nullptr, 0));
    const std::vector<uint32_t> window = Numbers(Env(L"VEK_FAKEPLUGIN_WINDOW"));
    if (window.size() == 5) {
        settings.window = true;
        memcpy(settings.windowWords, window.data(), sizeof(settings.windowWords));
    }
    settings.messages = Env(L"VEK_FAKEPLUGIN_MESSAGES") == L"1";
    const std::wstring logoff = Env(L"VEK_FAKEPLUGIN_LOGOFF_AFTER");
    if (!logoff.empty())
        settings.logoffAfter = static_cast<uint32_t>(wcstoul(logoff.c_str(), nullptr, 10));
    settings.logoffGate = Env(L"VEK_FAKEPLUGIN_LOGOFF_GATE");
    return settings;
}

} // namespace

extern "C" BOOL VCAPITYPE VirtualChannelEntry(PCHANNEL_ENTRY_POINTS entryPoints)
{
    if (g_plugin)
        return FALSE; // one channel client per process
    g_plugin = new Plugin();
    g_plugin->settings = ReadSettings();

    // The seamless plug-in's order: callbacks, entry points, then the connection, whose Init calls
    // VirtualChannelInit inside this function as the channel interface requires.
    VirtualChannelClient::SetConnectedCallback(&OnConnected);
    VirtualChannelClient::SetTerminatedCallback(&OnTerminated);
    VirtualChannelClient::SetEntryPoints(entryPoints);
    g_plugin->config = Factory::Create<Config>("RegistryConfig");
    if (g_plugin->config) {
        g_plugin->config->AddRef();
        g_plugin->config->SetCompany("Quillmoor");
        g_plugin->config->SetString("ConnectionType", "VirtualChannel");
        g_plugin->config->SetString("ConnectionID", "VEKWIN");
        g_plugin->connection =
            Factory::Create<Connection>(g_plugin->config->GetString("ConnectionType") + "Client");
    }
    int init = 0;
    if (g_plugin->connection) {
        g_plugin->connection->SetPacketVersion(kPacketVersion);
        init = g_plugin->connection->Init(g_plugin->config, &OnPacket, nullptr,
                                          Connection::kModeReceive | Connection::kModeStopOnClose);
    }
    Result("entry init=%d protocol=%lu", init, entryPoints ? static_cast<unsigned long>(entryPoints->protocolVersion) : 0ul);
    g_plugin->worker = std::thread(&WorkerMain);
    return TRUE; // whatever the set-up achieved, as the seamless plug-in does
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
