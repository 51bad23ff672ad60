// VekSessionHost.exe: the testbed's stand-in for the client program (x64, runs in the client
// prefix; never shipped). It plays the client's session window and the RDP control around a
// virtual-channel plug-in, talking to the stand-in terminal server (VekTestServer.exe).
//
// Command line:
//   VekSessionHost.exe --plugin PATH --port N [options]
//     --plugin PATH          the plug-in DLL: loaded by its file name as the client's import of it
//                            resolves, and by path through the channel host; both must give the
//                            same module
//     --port N               the stand-in terminal server's port on 127.0.0.1
//     --shell "CMDLINE"      AlternateShell of the session request
//     --workdir DIR          WorkingDirectory of the session request
//     --log PATH             the event log (see below); default: no log
//     --commands PATH        a text file the host polls (every 100 ms) for new lines, each one
//                            command: "disconnect" (leave the session; it stays on the server),
//                            "reconnect" (resume it), "logoff" (ask the server to end it),
//                            "quit" (close without ending the session),
//                            "drop" (leave the session as an automatic reconnection would: the
//                            plug-in sees DISCONNECTED, but neither VEKGotDisconnect nor
//                            SetSharedMemory(NULL) is called; "reconnect" resumes),
//                            "launch FILE" (one more ring record; the ring is opened and handed to
//                            the plug-in again when a disconnection had taken it back),
//                            "dump FILE" (the session window's region and every top-level window
//                            of this process and of VekDwh.exe, see WriteDump; written to
//                            FILE.tmp, then renamed, so a reader never sees half a dump),
//                            "trayclick KEY MSG..." (what the local taskbar does when a user
//                            clicks a notification-area icon: posts "SYSTRAYMESSAGE" with wParam
//                            KEY and lParam MSG, e.g. 0x201 0x202, to the session window, which
//                            owns the plug-in's mirrored icons),
//                            "regionpoll MS" (the region watcher's interval from now on, 1 to
//                            1000: a benchmark measures idle CPU with the watcher slowed down,
//                            since its own calls would count as the plug-in host's)
//     --answer NAME=LIST     answers to the registered message NAME (one of the seven below), in
//                            call order, the last one repeated: e.g. --answer VEKAPPQUITOK=2,2,1.
//                            Defaults: 0 for every message except "VEKAPPQUIT", answered 1 so that
//                            the plug-in returns instead of ending this process
//     --workarea L,T,R,B     call the plug-in's SetWorkareaInfo with this rectangle
//     --autostart N          call the plug-in's SetAutoStartOptions(N)
//     --ring NAME            open the launch-request ring NAME (index 1) and hand it to the
//                            plug-in's SetSharedMemory; --launch FILE (repeatable) writes a record
//                            (the ring's encoding, LaunchRequestRing.h: Latin-1 or marked UTF-8, and a NUL)
//     --region-log PATH      watch the session window's region from a thread of its own (every
//                            --region-poll-ms, default 1) and append a line whenever it or the
//                            window's visibility changes: "<stamp> visible=0|1 type=N rects=K
//                            L,T,R,B ..." (type: GetWindowRgn's result, 0 = no region set; stamp:
//                            GetSystemTimePreciseAsFileTime in 100-ns units, the host's real-time
//                            clock, so it compares with stamps taken in the other prefix)
//   The plug-in's exports are called only when it has them: SetWorkareaInfo, SetAutoStartOptions,
//   SetSharedMemory at start, VEKClipAll on "VEKAPPCONNECTED", VEKGotDisconnect and
//   SetSharedMemory(NULL) on a disconnection, VirtualChannelExit when the window goes.
//
// The window: class "TscShellContainerClass", visible, covering the screen, its thread pumping
// messages at all times (the plug-in sends to it from its own threads). It answers "VEKAPPHELLO",
// "VEKAPPCONNECTED", "VEKAPPTASKBARICON", "VEKAPPQUITOK", "VEKAPPQUIT", "VEKAPPDISCONNECTTIMEOUT"
// and "VEKAPPDISCONNECTTIMEOUTIMMEDIATE" from the script and paints the latest session frame
// (kFrame) 1:1 from its top-left corner.
//
// Event log: one line per event, "<milliseconds since start> <text>": the channel host's calls and
// init events ("init event CONNECTED" ...), link events, "message NAME wparam=.. lparam=.. answer=..",
// "frame N WxH", "plugin ...", "export NAME absent|-> result", "command ...", "session end flags=..",
// the channel statistics ("stats writes=.. completed=.. cancelled=.. ...") and "exit code=N".
//
// Exit codes: 0 the session ended; 1 bad command line; 3 the plug-in could not be loaded; 4 the
// server could not be reached; 5 closed by "quit" before the session ended.

#include "SessionLink.h" // first: winsock2.h before windows.h
#include "ChannelHost.h"
#include "CommandFile.h"
#include "CommandLine.h"
#include "EventFile.h"
#include "FramePainter.h"
#include "TestbedText.h"
#include "WindowDump.h"

#include <libcommon/LaunchRequestRing.h>
#include <libcommon/SharedMemory.h>

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testbed;

constexpr UINT kFrameMessage = WM_APP + 1;      // a new frame is stored
constexpr UINT kSessionEndMessage = WM_APP + 2; // wParam: the end's flags
constexpr UINT kLinkLostMessage = WM_APP + 3;
constexpr UINT kShutdownDoneMessage = WM_APP + 4;
constexpr UINT_PTR kCommandTimer = 1;
constexpr UINT kCommandPollMs = 100;

const wchar_t* const kMessageNames[] = {L"VEKAPPQUITOK",
                                        L"VEKAPPQUIT",
                                        L"VEKAPPCONNECTED",
                                        L"VEKAPPDISCONNECTTIMEOUT",
                                        L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE",
                                        L"VEKAPPTASKBARICON",
                                        L"VEKAPPHELLO"};

using testbed::EventFile;
using testbed::IconText;

struct Options {
    std::wstring plugin;
    uint16_t port = 0;
    std::wstring shell;
    std::wstring workdir;
    std::wstring log;
    std::wstring commands;
    std::map<std::wstring, std::vector<LRESULT>> answers;
    bool workarea = false;
    RECT workareaRect = {};
    bool autostart = false;
    int autostartOptions = 0;
    std::wstring ring;
    std::vector<std::wstring> launches;
    std::wstring regionLog;
    DWORD regionPollMs = 1;
};

struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint64_t number = 0;
};

// The plug-in exports the client calls.
typedef int(WINAPI* SetSharedMemoryFn)(SharedMemory*);
typedef int(WINAPI* SetAutoStartOptionsFn)(int);
typedef int(WINAPI* SetWorkareaInfoFn)(const RECT*);
typedef BOOL(WINAPI* NoArgumentFn)();

class SessionHost {
public:
    explicit SessionHost(Options options) : m_options(std::move(options)), m_commands(m_options.commands) {}
    int Run(HINSTANCE instance);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Answer(size_t index, WPARAM wParam, LPARAM lParam);
    void Paint();
    void PollCommands();
    void Command(const std::string& command);
    void OnDisconnected();
    void BeginShutdown(const char* why, int exitCode);
    bool LoadPlugin();
    void NotifyPlugin();
    FARPROC Export(const char* name);
    int CallNoArgument(const char* name);
    bool GiveRing();
    void Launch(const std::wstring& file);
    void WriteDump(const std::wstring& path);
    void WatchRegion();

    Options m_options;
    EventFile m_log{EventFile::Stamp::MillisecondsSinceStart};
    HWND m_window = nullptr;
    UINT m_messages[7] = {};
    std::map<std::wstring, size_t> m_answerIndex;
    std::unique_ptr<ChannelHost> m_host;
    std::unique_ptr<SessionLink> m_link;
    HMODULE m_importModule = nullptr;
    SharedMemory m_ring;
    bool m_ringGiven = false;
    std::mutex m_frameLock;
    Frame m_frame;
    uint64_t m_framesReceived = 0;
    uint64_t m_paintedFrame = 0;
    CommandFile m_commands;
    bool m_shuttingDown = false;
    int m_exitCode = 0;
    std::thread m_shutdown;
    std::thread m_regionWatch;
    std::atomic<bool> m_stopWatch{false};
    std::atomic<DWORD> m_regionPollMs{1};
};

FARPROC SessionHost::Export(const char* name)
{
    return m_importModule ? GetProcAddress(m_importModule, name) : nullptr;
}

int SessionHost::CallNoArgument(const char* name)
{
    auto function = reinterpret_cast<NoArgumentFn>(Export(name));
    if (!function) {
        m_log.Printf("export %s absent", name);
        return 0;
    }
    const int result = function();
    m_log.Printf("export %s -> %d", name, result);
    return result;
}

bool SessionHost::LoadPlugin()
{
    // The client links against the plug-in: the loader finds it by file name (the program's
    // folder first) before the control loads it by path. Both must be one module, so that the
    // exports and the channel share one set of process-wide objects.
    const size_t slash = m_options.plugin.find_last_of(L"\\/");
    const std::wstring fileName = slash == std::wstring::npos ? m_options.plugin : m_options.plugin.substr(slash + 1);
    m_importModule = LoadLibraryW(fileName.c_str());
    if (!m_importModule)
        m_log.Printf("plugin import-style load of %s failed (%lu)", Narrow(fileName).c_str(), GetLastError());
    std::string error;
    if (!m_host->LoadPlugin(m_options.plugin, &error)) {
        m_log.Printf("plugin %s not loaded: %s", Narrow(m_options.plugin).c_str(), error.c_str());
        return false;
    }
    if (!m_importModule)
        m_importModule = LoadLibraryW(m_options.plugin.c_str());
    m_log.Printf("plugin module=%p import=%p same=%d", static_cast<void*>(m_host->Module()),
                 static_cast<void*>(m_importModule), m_host->Module() == m_importModule);
    return true;
}

// What the client tells the plug-in before the session starts.
void SessionHost::NotifyPlugin()
{
    if (auto setWorkarea = reinterpret_cast<SetWorkareaInfoFn>(Export("SetWorkareaInfo"))) {
        if (m_options.workarea)
            m_log.Printf("export SetWorkareaInfo -> %d", setWorkarea(&m_options.workareaRect));
    } else {
        m_log.Write("export SetWorkareaInfo absent");
    }
    if (auto setAutoStart = reinterpret_cast<SetAutoStartOptionsFn>(Export("SetAutoStartOptions"))) {
        if (m_options.autostart)
            m_log.Printf("export SetAutoStartOptions -> %d", setAutoStart(m_options.autostartOptions));
    } else {
        m_log.Write("export SetAutoStartOptions absent");
    }
    auto setShared = reinterpret_cast<SetSharedMemoryFn>(Export("SetSharedMemory"));
    if (!setShared) {
        m_log.Write("export SetSharedMemory absent");
        return;
    }
    if (m_options.ring.empty())
        return;
    if (!m_ring.Open(String(Narrow(m_options.ring).c_str()), kLaunchRequestRingIndex)) {
        m_log.Printf("ring %s could not be opened", Narrow(m_options.ring).c_str());
        return;
    }
    for (const std::wstring& launch : m_options.launches)
        Launch(launch);
    if (m_ring.Created()) {
        m_log.Printf("export SetSharedMemory -> %d", setShared(&m_ring));
        m_ringGiven = true;
    }
}

// The ring again after a disconnection took it from the plug-in (the client hands it over anew).
bool SessionHost::GiveRing()
{
    if (m_ringGiven)
        return true;
    auto setShared = reinterpret_cast<SetSharedMemoryFn>(Export("SetSharedMemory"));
    if (!setShared || m_options.ring.empty())
        return false;
    if (!m_ring.IsOpen() && !m_ring.Open(String(Narrow(m_options.ring).c_str()), kLaunchRequestRingIndex)) {
        m_log.Printf("ring %s could not be opened", Narrow(m_options.ring).c_str());
        return false;
    }
    m_log.Printf("export SetSharedMemory -> %d", setShared(&m_ring));
    m_ringGiven = true;
    return true;
}

void SessionHost::Launch(const std::wstring& file)
{
    std::string record;
    if (!EncodeLaunchRequest(file, &record)) {
        m_log.Printf("ring record for %s refused", Narrow(file).c_str());
        return;
    }
    m_log.Printf("ring record %s -> %d", record.c_str(),
                 m_ring.Write(record.data(), static_cast<uint32_t>(record.size()), 5000));
}

LRESULT SessionHost::Answer(size_t index, WPARAM wParam, LPARAM lParam)
{
    const std::wstring name = kMessageNames[index];
    LRESULT answer = name == L"VEKAPPQUIT" ? 1 : 0;
    auto script = m_options.answers.find(name);
    if (script != m_options.answers.end() && !script->second.empty()) {
        size_t& next = m_answerIndex[name];
        answer = script->second[next < script->second.size() ? next : script->second.size() - 1];
        ++next;
    }
    m_log.Printf("message %s wparam=%llu lparam=%lld answer=%lld", Narrow(name).c_str(),
                 static_cast<unsigned long long>(wParam), static_cast<long long>(lParam),
                 static_cast<long long>(answer));
    // The plug-in's taskbar icons of a remote window (small, big), for the end-to-end checks.
    if (name == L"VEKAPPTASKBARICON")
        m_log.Printf("taskbar icons small=%s big=%s", IconText(reinterpret_cast<HICON>(wParam)).c_str(),
                     IconText(reinterpret_cast<HICON>(lParam)).c_str());
    if (name == L"VEKAPPCONNECTED" && Export("VEKClipAll"))
        CallNoArgument("VEKClipAll");
    return answer;
}

void SessionHost::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_window, &paint);
    RECT client;
    GetClientRect(m_window, &client);
    uint64_t painted = 0;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (m_frame.width && m_frame.height) {
            PaintFrame(dc, client, m_frame.width, m_frame.height, m_frame.pixels);
            painted = m_frame.number;
        } else {
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
    }
    EndPaint(m_window, &paint);
    if (painted && painted != m_paintedFrame) {
        m_paintedFrame = painted;
        m_log.Printf("painted frame %llu", static_cast<unsigned long long>(painted));
    }
}

void SessionHost::OnDisconnected()
{
    // The client's disconnection handling: the plug-in stops clipping and loses the ring.
    if (Export("VEKGotDisconnect"))
        CallNoArgument("VEKGotDisconnect");
    if (m_ringGiven) {
        if (auto setShared = reinterpret_cast<SetSharedMemoryFn>(Export("SetSharedMemory")))
            m_log.Printf("export SetSharedMemory(NULL) -> %d", setShared(nullptr));
        m_ring.Close();
        m_ringGiven = false;
    }
}

void SessionHost::Command(const std::string& command)
{
    m_log.Printf("command %s", command.c_str());
    if (m_shuttingDown)
        return;
    if (command == "disconnect") {
        m_link->Disconnect();
        OnDisconnected();
    } else if (command == "drop") {
        // The connection breaks and the control reconnects by itself: the plug-in sees the
        // channel's DISCONNECTED, but the client's disconnection handling does not run (the
        // control raises no OnDisconnected while it reconnects automatically).
        m_link->Disconnect();
    } else if (command == "reconnect") {
        if (!m_link->Connect())
            m_log.Write("reconnect failed");
    } else if (command == "logoff") {
        m_link->Logoff();
    } else if (command == "quit") {
        BeginShutdown("quit", 5);
    } else if (command.compare(0, 7, "launch ") == 0) {
        if (GiveRing())
            Launch(Widen(command.substr(7)));
    } else if (command.compare(0, 11, "regionpoll ") == 0) {
        const unsigned long ms = strtoul(command.c_str() + 11, nullptr, 10);
        if (ms >= 1 && ms <= 1000)
            m_regionPollMs = static_cast<DWORD>(ms);
    } else if (command.compare(0, 5, "dump ") == 0) {
        WriteDump(Widen(command.substr(5)));
    } else if (command.compare(0, 10, "trayclick ") == 0) {
        testbed::PostTrayClicks(m_window, command.substr(10), [this](unsigned long key, unsigned long mouse, bool posted) {
            m_log.Printf("trayclick key=%lu message=0x%lx posted=%d", key, mouse, posted ? 1 : 0);
        });
    } else {
        m_log.Write("unknown command ignored");
    }
}

// The dump the end-to-end tests read (WindowDump.h): the session window's region, then every
// top-level window of this process (the session window, the plug-in's windows) and of every
// VekDwh.exe (the dummy taskbar windows).
void SessionHost::WriteDump(const std::wstring& path)
{
    const DWORD self = GetCurrentProcessId();
    size_t windows = 0;
    const std::string text = testbed::WindowDumpText(
        m_window,
        [self](DWORD pid, const std::string& exe) {
            return pid == self ? std::string("self") : _stricmp(exe.c_str(), "VekDwh.exe") == 0 ? exe : std::string();
        },
        &windows);
    if (!testbed::WriteFileWhole(path, text)) {
        m_log.Printf("dump %s not written", Narrow(path).c_str());
        return;
    }
    m_log.Printf("dump written windows=%u", static_cast<unsigned>(windows));
}

// The latency measurement's client end: how soon a remote move shows in the session window's
// region. Polled rather than hooked: the plug-in sets the region from its own thread.
void SessionHost::WatchRegion()
{
    FILE* file = _wfopen(m_options.regionLog.c_str(), L"ab");
    if (!file)
        return;
    timeBeginPeriod(1);
    std::string last;
    while (!m_stopWatch) {
        const std::string now = testbed::RegionStateText(m_window);
        if (now != last) {
            fprintf(file, "%llu %s\n", PreciseStamp(), now.c_str());
            fflush(file);
            last = now;
        }
        Sleep(m_regionPollMs.load());
    }
    timeEndPeriod(1);
    fclose(file);
}

void SessionHost::PollCommands()
{
    m_commands.Poll([this](const std::string& line) { Command(line); });
}

// The channel host's shutdown waits for the plug-in's callbacks, which may be sending to this
// window: it runs on a thread of its own while the window keeps pumping.
void SessionHost::BeginShutdown(const char* why, int exitCode)
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_exitCode = exitCode;
    m_log.Printf("shutdown (%s)", why);
    KillTimer(m_window, kCommandTimer);
    m_shutdown = std::thread([this] {
        m_link->Close();
        m_host->Shutdown(15000);
        PostMessageW(m_window, kShutdownDoneMessage, 0, 0);
    });
}

LRESULT SessionHost::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    for (size_t i = 0; i < 7; ++i) {
        if (m_messages[i] && message == m_messages[i])
            return Answer(i, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == kCommandTimer)
            PollCommands();
        return 0;
    case kFrameMessage:
        InvalidateRect(m_window, nullptr, FALSE);
        return 0;
    case kSessionEndMessage:
        m_log.Printf("session end flags=%llu", static_cast<unsigned long long>(wParam));
        BeginShutdown("the session ended", 0);
        return 0;
    case kLinkLostMessage:
        OnDisconnected();
        return 0;
    case kShutdownDoneMessage:
        if (m_shutdown.joinable())
            m_shutdown.join();
        DestroyWindow(m_window);
        return 0;
    case WM_CLOSE:
        BeginShutdown("window closed", 5);
        return 0;
    case WM_DESTROY:
        // The client's last word to the plug-in when its session window goes.
        if (Export("VirtualChannelExit"))
            CallNoArgument("VirtualChannelExit");
        if (m_ringGiven)
            OnDisconnected();
        PostQuitMessage(m_exitCode);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

LRESULT CALLBACK SessionHost::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto self = static_cast<SessionHost*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_window = window;
    }
    auto self = reinterpret_cast<SessionHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

int SessionHost::Run(HINSTANCE instance)
{
    if (!m_options.log.empty())
        m_log.Open(m_options.log, true);
    m_log.Printf("start pid=%lu", GetCurrentProcessId());

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &SessionHost::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"TscShellContainerClass";
    if (!RegisterClassW(&windowClass))
        return 1;
    for (size_t i = 0; i < 7; ++i)
        m_messages[i] = RegisterWindowMessageW(kMessageNames[i]);
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    CreateWindowExW(WS_EX_APPWINDOW, L"TscShellContainerClass", L"VekSessionHost", WS_POPUP | WS_VISIBLE, x, y, width,
                    height, nullptr, nullptr, instance, this);
    if (!m_window)
        return 1;
    m_log.Printf("window %p at %d,%d size %dx%d", static_cast<void*>(m_window), x, y, width, height);
    UpdateWindow(m_window);

    m_host.reset(new ChannelHost());
    m_host->SetLogger([this](const std::string& line) { m_log.Write(line); });
    int code = 0;
    if (!LoadPlugin()) {
        code = 3;
    } else {
        NotifyPlugin();
        SessionLink::Settings settings;
        settings.port = m_options.port;
        settings.alternateShell = m_options.shell;
        settings.workingDirectory = m_options.workdir;
        m_link.reset(new SessionLink(*m_host, settings));
        m_link->SetLogger([this](const std::string& line) { m_log.Write(line); });
        m_link->SetFrameHandler([this](uint32_t w, uint32_t h, std::vector<uint8_t>&& pixels) {
            uint64_t number;
            {
                std::lock_guard<std::mutex> guard(m_frameLock);
                m_frame.width = w;
                m_frame.height = h;
                m_frame.pixels = std::move(pixels);
                number = m_frame.number = ++m_framesReceived;
            }
            m_log.Printf("frame %llu %ux%u", static_cast<unsigned long long>(number), w, h);
            PostMessageW(m_window, kFrameMessage, 0, 0);
        });
        m_link->SetEndHandler([this](uint32_t flags) { PostMessageW(m_window, kSessionEndMessage, flags, 0); });
        m_link->SetLostHandler([this] { PostMessageW(m_window, kLinkLostMessage, 0, 0); });
        if (!m_link->Connect())
            code = 4;
    }
    if (code) {
        m_exitCode = code;
        m_shuttingDown = true;
        if (m_link)
            m_link->Close();
        m_host->Shutdown(5000);
        DestroyWindow(m_window);
    } else {
        SetTimer(m_window, kCommandTimer, kCommandPollMs, nullptr);
        if (!m_options.regionLog.empty()) {
            m_regionPollMs = m_options.regionPollMs;
            m_regionWatch = std::thread([this] { WatchRegion(); });
        }
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (m_shutdown.joinable())
        m_shutdown.join();
    m_stopWatch = true;
    if (m_regionWatch.joinable())
        m_regionWatch.join();
    m_link.reset();
    m_host.reset();
    m_log.Printf("exit code=%d", m_exitCode);
    return m_exitCode;
}

bool ParseOptions(Options* options)
{
    const bool parsed = testbed::ParseCommandLine({}, [&](const std::wstring& name, const std::wstring& value) {
        bool ok = true;
        if (name == L"--plugin") {
            options->plugin = value;
        } else if (name == L"--port") {
            const unsigned long port = wcstoul(value.c_str(), nullptr, 10);
            ok = port > 0 && port <= 65535;
            options->port = static_cast<uint16_t>(port);
        } else if (name == L"--shell") {
            options->shell = value;
        } else if (name == L"--workdir") {
            options->workdir = value;
        } else if (name == L"--log") {
            options->log = value;
        } else if (name == L"--commands") {
            options->commands = value;
        } else if (name == L"--answer") {
            const size_t eq = value.find(L'=');
            const std::wstring message = eq == std::wstring::npos ? value : value.substr(0, eq);
            bool known = false;
            for (const wchar_t* m : kMessageNames)
                known = known || message == m;
            ok = known && eq != std::wstring::npos;
            std::vector<LRESULT>& answers = options->answers[message];
            const wchar_t* p = ok ? value.c_str() + eq + 1 : L"";
            while (*p) {
                wchar_t* end = nullptr;
                answers.push_back(static_cast<LRESULT>(wcstoll(p, &end, 0)));
                if (end == p) {
                    ok = false;
                    break;
                }
                p = *end == L',' ? end + 1 : end;
            }
        } else if (name == L"--workarea") {
            long v[4] = {};
            ok = swscanf(value.c_str(), L"%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) == 4;
            options->workarea = true;
            options->workareaRect = RECT{v[0], v[1], v[2], v[3]};
        } else if (name == L"--autostart") {
            options->autostart = true;
            options->autostartOptions = static_cast<int>(wcstol(value.c_str(), nullptr, 10));
        } else if (name == L"--ring") {
            options->ring = value;
        } else if (name == L"--launch") {
            options->launches.push_back(value);
        } else if (name == L"--region-log") {
            options->regionLog = value;
        } else if (name == L"--region-poll-ms") {
            options->regionPollMs = static_cast<DWORD>(wcstoul(value.c_str(), nullptr, 10));
            ok = options->regionPollMs >= 1 && options->regionPollMs <= 1000;
        } else {
            ok = false;
        }
        return ok;
    });
    return parsed && !options->plugin.empty() && options->port != 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    Options options;
    if (!ParseOptions(&options))
        return 1;
    if (!StartWinsock())
        return 4;
    SessionHost host(std::move(options));
    return host.Run(instance);
}
