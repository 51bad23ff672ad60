// VekTestServer.exe: the stand-in terminal server of the testbed (x64 console program, runs in the
// session prefix). Test infrastructure only: never shipped.
//
// Command line (every option may be left out):
//   --port N               listen on 127.0.0.1:N; 0 (default) picks a free port
//   --port-file PATH       write the port number (decimal, one line) to PATH once listening; the
//                          file appears complete (written beside, then renamed)
//   --log PATH             append the server's diagnostic lines to PATH (default: stderr)
//   --session-dir DIR      the session folder the shell is staged in (default: %TEMP%\vektb-<pid>);
//                          removed at the end
//   --wtsapi PATH          the stand-in wtsapi32.dll (default: <server folder>\testbed-session\wtsapi32.dll)
//   --runonce PATH         the stand-in runonce.exe (default: <server folder>\testbed-session\runonce.exe)
//   --allow-dir DIR        a folder the alternate shell may come from (repeatable; default: the
//                          server's own folder); a shell anywhere else is refused
//   --stage NAME           an extra file of the shell's folder to stage beside it (repeatable;
//                          the shell's folder's *.dll are always staged), e.g. VekStub32.exe
//   --frame-ms N           capture the display every N ms and send kFrame (default 250; 0: never)
//   --logoff-grace-ms N    after WTSLogoffSession, how long the shell may take to exit by itself
//                          before the session's processes are ended (default 3000)
//   --accept-timeout-ms N  give up (exit 4) when no first client arrives in N ms (default: wait)
//   --hold-file PATH       while PATH exists, the client's channel data waits in the server (in
//                          order) and goes to the session once PATH is gone: a test holds the
//                          session's answers back, e.g. to keep a client in its disconnect grace
// Once listening it prints "PORT <n>" on stdout. Start it with stdout and stderr going to files:
// processes of the prefix may inherit them.
//
// The link (testbed/common/TestbedLink.h), one client at a time:
//   1. The first message of every connection is kSessionRequest with the settings
//        AlternateShell    "program arguments" (program: a path, or a name in the first allowed folder)
//        WorkingDirectory  the shell's current folder (default: the session folder)
//        Channels          comma list of static channel names (default "VEKWIN")
//        Reconnect         "1": this connection resumes the running session
//      A connection that sends anything else, or a second session, or a Reconnect without a
//      session, is closed. A second connection waits until the attached client has gone.
//   2. The server answers kChannelEvent CHANNEL_EVENT_CONNECTED (no payload). For a new session
//      it stages and starts the alternate shell; when that fails it sends DISCONNECTED,
//      TERMINATED and kSessionEnd with flags = the Win32 error, and exits 3.
//   3. kChannelData both ways (see ChannelRelay.h): client chunks go one message each into the
//      channel's pipe; each message of the session comes back in chunks of <= 1600 bytes,
//      FIRST / MIDDLE / LAST, total = message length. kFrame every --frame-ms while attached.
//   4. kControl kControlDisconnect, or a broken link: the session stays; its channel pipes are
//      closed (the shell's reads fail) and WM_WTSSESSION_CHANGE WTS_REMOTE_DISCONNECT (4) is posted
//      to every window registered with WTSRegisterSessionNotification. A later connection with
//      Reconnect=1 gets fresh pipes, CONNECTED, and WTS_REMOTE_CONNECT (3) is posted.
//   5. The session ends when the shell calls WTSLogoffSession (after --logoff-grace-ms the
//      session's processes are ended), when the shell process exits, or on kControl
//      kControlLogoff from the client. The attached client then receives what the session still
//      wrote, kChannelEvent DISCONNECTED, kChannelEvent TERMINATED and kSessionEnd (flags 0); the
//      server waits up to 3 s for the client to close the link, ends every process left in the
//      session (one job holds them), and exits 0. It has no window, so the shell's
//      ExitWindowsEx(EWX_LOGOFF), which in Wine ends every process with windows, leaves it running.
//
// The session: the shell is staged in the session folder beside the stand-in wtsapi32.dll and
// runonce.exe (TestSession.h), and HKCU\Software\Wine\AppDefaults\<shell program name>\DllOverrides
// gets wtsapi32 = "native,builtin" for the session's lifetime: Wine 8 ignores WINEDLLOVERRIDES
// in the environment block a process is created with (it reads the Unix environment it inherits),
// so the registry entry is what makes the shell load the stand-in. Do not start the server with a
// WINEDLLOVERRIDES that names wtsapi32: it would outrank the registry.
// The shell's environment: PATH starts with the session folder, VEK_TESTBED_PIPE names the pipe
// prefix "\\.\pipe\vektb-<server pid>-" (control pipe: prefix + "control", see
// testbed/wtsapi32/SessionControl.h). Everything else is the server's own environment (so
// VEK_RUNONCE_SLEEP_MS and VEK_RUNONCE_MARKER pass through).
//
// Exit codes: 0 the session ended; 1 bad command line; 2 cannot listen; 3 the shell could not be
// started; 4 no client within --accept-timeout-ms.

#include "ChannelRelay.h"
#include "ClientLink.h"
#include "ControlPipe.h"
#include "FrameGrabber.h"
#include "ServerLog.h"
#include "TestSession.h"
#include "TestbedLink.h"
#include "Win32Handle.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testbed {
namespace {

// The client's channel-event numbers (cchannel.h, which needs GNU extensions to compile).
constexpr uint32_t CHANNEL_EVENT_CONNECTED = 1;
constexpr uint32_t CHANNEL_EVENT_DISCONNECTED = 3;
constexpr uint32_t CHANNEL_EVENT_TERMINATED = 4;

constexpr DWORD kFirstMessageWaitMs = 10000;
constexpr DWORD kClientCloseWaitMs = 3000;
constexpr DWORD kFrameSendTimeoutMs = 10000;

struct Options {
    uint16_t port = 0;
    std::wstring portFile;
    std::wstring log;
    std::wstring sessionDir;
    std::wstring wtsapi;
    std::wstring runonce;
    std::vector<std::wstring> allowDirs;
    std::vector<std::wstring> stageFiles;
    uint32_t frameMs = 250;
    uint32_t logoffGraceMs = 3000;
    uint32_t acceptTimeoutMs = 0;
    std::wstring holdFile;
};

std::string LowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::vector<std::string> ParseChannels(const std::wstring& list)
{
    std::vector<std::string> channels;
    std::string current;
    auto flush = [&] {
        while (!current.empty() && current.back() == ' ')
            current.pop_back();
        if (!current.empty() && current.size() < kChannelNameBytes)
            channels.push_back(current);
        else if (!current.empty())
            ServerLog("channel name %s is too long; ignored", current.c_str());
        current.clear();
    };
    for (wchar_t c : list) {
        if (c == L',')
            flush();
        else if (c != L' ' || !current.empty())
            current += c < 128 ? static_cast<char>(c) : '?';
    }
    flush();
    return channels;
}

class Server {
public:
    explicit Server(Options options) : m_options(std::move(options)), m_frames(m_frameLink, m_link) {}
    ~Server();
    int Run();

private:
    bool AcceptClient(SOCKET listener, HANDLE acceptEvent, std::shared_ptr<Link>* link, Message* request);
    bool AttachClient(std::shared_ptr<Link> link, const Message& request, bool reconnect);
    void DetachClient(const char* why);
    void ReadClient(std::shared_ptr<Link> link);
    // The frame link's listener and the thread that takes its connections.
    void StartFrameLinks();
    void AcceptFrameLinks();
    void CloseFrameLink();
    void StopRelays(bool drain);
    void ReportEnd(uint32_t error);
    void EndSession(const char* why, bool shellMayExit);
    std::string OnControl(const std::string& request);

    Options m_options;
    std::wstring m_pipePrefix;
    ClientLink m_link;
    ClientLink m_frameLink; // the attached client's second connection, for frames only
    SOCKET m_frameListener = INVALID_SOCKET;
    uint16_t m_framePort = 0;
    std::thread m_frameAcceptor;
    FrameGrabber m_frames;
    std::unique_ptr<TestSession> m_session;
    std::unique_ptr<ControlPipe> m_control;
    std::vector<std::string> m_channels;
    unsigned m_generation = 0;
    std::mutex m_relaysLock;
    std::map<std::string, std::shared_ptr<ChannelRelay>> m_relays; // by lower-case name
    std::thread m_reader;
    Win32Handle m_readerDone;   // set by the reader when its link ended
    Win32Handle m_disconnected; // the client asked to leave or its link broke
    Win32Handle m_logoffEvent;  // WTSLogoffSession, or kControlLogoff from the client
    std::atomic<bool> m_clientLogoff{false};
    std::atomic<bool> m_ending{false};
};

Server::~Server()
{
    m_frames.Stop();
    if (m_frameListener != INVALID_SOCKET) {
        closesocket(m_frameListener); // ends the blocking accept
        m_frameListener = INVALID_SOCKET;
    }
    if (m_frameAcceptor.joinable())
        m_frameAcceptor.join();
    CloseFrameLink();
}

void Server::StartFrameLinks()
{
    m_framePort = Link::Listen(&m_frameListener, 0);
    if (!m_framePort) {
        ServerLog("frames: no listener for the frame link (%d); frames go nowhere", WSAGetLastError());
        return;
    }
    m_frameAcceptor = std::thread([this] { AcceptFrameLinks(); });
}

void Server::AcceptFrameLinks()
{
    for (;;) {
        const SOCKET s = Link::Accept(m_frameListener);
        if (s == INVALID_SOCKET)
            return;
        std::shared_ptr<Link> old = m_frameLink.Detach();
        auto link = std::make_shared<Link>(s);
        // A client that stops reading (it is leaving) must not hold the grabber, and with it the
        // end of the session, in a send for good.
        link->SetSendTimeout(kFrameSendTimeoutMs);
        m_frameLink.Attach(link);
        if (old)
            old->Close();
        m_frames.SendNextFrame();
        ServerLog("frames: frame link attached");
    }
}

void Server::CloseFrameLink()
{
    if (std::shared_ptr<Link> link = m_frameLink.Detach())
        link->Close();
}

bool Server::AcceptClient(SOCKET listener, HANDLE acceptEvent, std::shared_ptr<Link>* link, Message* request)
{
    WSAResetEvent(acceptEvent);
    SOCKET s = Link::Accept(listener);
    if (s == INVALID_SOCKET)
        return false;
    // The accepted socket inherits the listener's event selection and non-blocking mode.
    WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    auto candidate = std::make_shared<Link>(s);
    DWORD timeout = kFirstMessageWaitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    if (!candidate->Receive(request) || request->type != kSessionRequest) {
        ServerLog("link: a connection without a session request was closed");
        return false;
    }
    timeout = 0;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    *link = std::move(candidate);
    return true;
}

// Fresh pipes for the channels, then the client learns that the channels are up.
bool Server::AttachClient(std::shared_ptr<Link> link, const Message& request, bool reconnect)
{
    const std::wstring channels = SettingValue(request.payload, L"Channels");
    if (!channels.empty() || m_channels.empty())
        m_channels = ParseChannels(channels.empty() ? L"VEKWIN" : channels);
    ++m_generation;
    {
        std::lock_guard<std::mutex> guard(m_relaysLock);
        for (const std::string& channel : m_channels) {
            const std::wstring pipeName =
                m_pipePrefix + std::to_wstring(m_generation) + L"-" + std::wstring(channel.begin(), channel.end());
            auto relay = std::make_shared<ChannelRelay>(channel, pipeName, m_link, m_options.holdFile);
            if (!relay->Start())
                return false;
            m_relays[LowerAscii(channel)] = relay;
        }
    }
    m_link.Attach(link);
    m_frames.SendNextFrame();
    ResetEvent(m_readerDone.Get());
    ResetEvent(m_disconnected.Get());
    m_reader = std::thread([this, link] { ReadClient(link); });
    link->Send(kChannelEvent, CHANNEL_EVENT_CONNECTED, 0, nullptr, 0);
    if (m_framePort)
        link->Send(kFramePort, m_framePort, 0, nullptr, 0);
    ServerLog("link: client attached (%s, generation %u)", reconnect ? "reconnection" : "new session", m_generation);
    if (reconnect && m_session)
        m_session->Notify(WTS_REMOTE_CONNECT);
    return true;
}

void Server::StopRelays(bool drain)
{
    std::map<std::string, std::shared_ptr<ChannelRelay>> relays;
    {
        std::lock_guard<std::mutex> guard(m_relaysLock);
        relays.swap(m_relays);
    }
    for (auto& relay : relays)
        relay.second->Stop(drain);
}

void Server::DetachClient(const char* why)
{
    std::shared_ptr<Link> link = m_link.Detach();
    if (link)
        link->Close();
    CloseFrameLink();
    if (m_reader.joinable())
        m_reader.join();
    StopRelays(false);
    ServerLog("link: client detached (%s)", why);
    if (m_session)
        m_session->Notify(WTS_REMOTE_DISCONNECT);
}

void Server::ReadClient(std::shared_ptr<Link> link)
{
    Message m;
    while (link->Receive(&m)) {
        if (m.type == kChannelData) {
            std::string channel;
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            if (!SplitChannelPayload(m, &channel, &data, &length)) {
                ServerLog("link: channel data without a channel name");
                continue;
            }
            if (length > ChannelRelay::kChunkBytes)
                ServerLog("link: a chunk of %u bytes on %s is longer than a channel chunk", length, channel.c_str());
            std::shared_ptr<ChannelRelay> relay;
            {
                std::lock_guard<std::mutex> guard(m_relaysLock);
                auto it = m_relays.find(LowerAscii(channel));
                if (it != m_relays.end())
                    relay = it->second;
            }
            if (relay && !m_ending)
                relay->FromClient(data, length);
            else if (!relay)
                ServerLog("link: data for the unknown channel %s dropped", channel.c_str());
        } else if (m.type == kControl && m.flags == kControlDisconnect) {
            ServerLog("link: the client disconnects");
            SetEvent(m_disconnected.Get());
            break;
        } else if (m.type == kControl && m.flags == kControlLogoff) {
            ServerLog("link: the client logs the session off");
            m_clientLogoff = true;
            SetEvent(m_logoffEvent.Get());
        } else {
            ServerLog("link: message type %u ignored", m.type);
        }
    }
    SetEvent(m_disconnected.Get());
    SetEvent(m_readerDone.Get());
}

void SendEnd(Link& link, uint32_t error)
{
    link.Send(kChannelEvent, CHANNEL_EVENT_DISCONNECTED, 0, nullptr, 0);
    link.Send(kChannelEvent, CHANNEL_EVENT_TERMINATED, 0, nullptr, 0);
    link.Send(kSessionEnd, error, 0, nullptr, 0);
}

void Server::ReportEnd(uint32_t error)
{
    if (std::shared_ptr<Link> link = m_link.Current())
        SendEnd(*link, error);
}

void Server::EndSession(const char* why, bool shellMayExit)
{
    ServerLog("session: ending (%s)", why);
    m_ending = true;
    m_frames.Stop();
    // The session's last words (answers written just before the log-off) still reach the client.
    StopRelays(true);
    const bool attached = m_link.IsAttached();
    if (attached)
        ReportEnd(0);
    if (shellMayExit && m_session && m_session->ShellProcess())
        WaitForSingleObject(m_session->ShellProcess(), m_options.logoffGraceMs);
    if (m_session)
        m_session->KillRemaining();
    if (m_control)
        m_control->Stop();
    if (attached) {
        // The client closes the link on kSessionEnd; reading until then keeps unread input from
        // turning our close into a reset that could discard what we sent.
        WaitForSingleObject(m_readerDone.Get(), kClientCloseWaitMs);
    }
    std::shared_ptr<Link> link = m_link.Detach();
    if (link)
        link->Close();
    CloseFrameLink();
    if (m_reader.joinable())
        m_reader.join();
    ServerLog("session: ended");
}

std::string Server::OnControl(const std::string& request)
{
    const size_t space = request.find(' ');
    const std::string verb = request.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : request.substr(space + 1);
    if (verb == "open") {
        if (m_ending || !m_link.IsAttached())
            return "error " + std::to_string(ERROR_NOT_CONNECTED);
        std::lock_guard<std::mutex> guard(m_relaysLock);
        auto it = m_relays.find(LowerAscii(argument));
        if (it == m_relays.end())
            return "error " + std::to_string(ERROR_FILE_NOT_FOUND);
        return "ok " + Narrow(it->second->PipeName());
    }
    if (verb == "logoff" && argument.empty()) {
        SetEvent(m_logoffEvent.Get());
        return "ok";
    }
    if ((verb == "register" || verb == "unregister") && !argument.empty() && m_session) {
        HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoull(argument.c_str(), nullptr, 10)));
        if (verb == "unregister") {
            m_session->Unregister(window);
            return "ok";
        }
        return m_session->Register(window) ? "ok" : "error " + std::to_string(ERROR_ACCESS_DENIED);
    }
    if (verb == "state" && argument.empty())
        return m_link.IsAttached() && !m_ending ? "ok active" : "ok disconnected";
    return "error " + std::to_string(ERROR_INVALID_PARAMETER);
}

int Server::Run()
{
    if (!m_options.log.empty())
        OpenServerLog(m_options.log);
    m_readerDone.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    m_disconnected.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_logoffEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    SOCKET listener = INVALID_SOCKET;
    const uint16_t port = Link::Listen(&listener, m_options.port);
    if (!port) {
        ServerLog("cannot listen on port %u (%d)", m_options.port, WSAGetLastError());
        return 2;
    }
    std::unique_ptr<void, void (*)(void*)> listenerOwner(reinterpret_cast<void*>(listener), [](void* s) {
        closesocket(reinterpret_cast<SOCKET>(s));
    });
    WSAEVENT acceptEvent = WSACreateEvent();
    WSAEventSelect(listener, acceptEvent, FD_ACCEPT);
    printf("PORT %u\n", port);
    fflush(stdout);
    if (!m_options.portFile.empty()) {
        const std::wstring partial = m_options.portFile + L".partial";
        FILE* file = _wfopen(partial.c_str(), L"w");
        if (file) {
            fprintf(file, "%u\n", port);
            fclose(file);
            MoveFileExW(partial.c_str(), m_options.portFile.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    ServerLog("listening on 127.0.0.1:%u", port);
    StartFrameLinks();

    m_pipePrefix = L"\\\\.\\pipe\\vektb-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    SessionLayout layout;
    layout.sessionDir = m_options.sessionDir;
    layout.wtsapiDll = m_options.wtsapi;
    layout.runonceExe = m_options.runonce;
    layout.allowedDirs = m_options.allowDirs;
    layout.stageFiles = m_options.stageFiles;
    layout.pipePrefix = m_pipePrefix;

    // The first client: a session request for a new session.
    std::shared_ptr<Link> link;
    Message request;
    for (;;) {
        const DWORD wait = m_options.acceptTimeoutMs ? m_options.acceptTimeoutMs : INFINITE;
        if (WaitForSingleObject(acceptEvent, wait) != WAIT_OBJECT_0) {
            ServerLog("no client arrived");
            return 4;
        }
        if (AcceptClient(listener, acceptEvent, &link, &request)) {
            if (SettingValue(request.payload, L"Reconnect") != L"1")
                break;
            ServerLog("link: a reconnection without a session was closed");
        }
        link.reset();
    }

    m_session.reset(new TestSession(layout));
    m_control.reset(new ControlPipe(m_pipePrefix + L"control", [this](const std::string& r) { return OnControl(r); }));
    if (!m_control->Start() || !AttachClient(link, request, false)) {
        ServerLog("session: no control or channel pipes");
        StopRelays(false);
        SendEnd(*link, ERROR_GEN_FAILURE);
        m_link.Detach();
        link->Close();
        if (m_reader.joinable())
            m_reader.join();
        return 3;
    }
    const DWORD startError = m_session->Start(SettingValue(request.payload, L"AlternateShell"),
                                              SettingValue(request.payload, L"WorkingDirectory"));
    if (startError) {
        ServerLog("session: the alternate shell could not be started (%lu)", startError);
        StopRelays(false);
        ReportEnd(startError);
        WaitForSingleObject(m_readerDone.Get(), kClientCloseWaitMs);
        DetachClient("no session");
        m_session->KillRemaining();
        return 3;
    }
    if (m_options.frameMs)
        m_frames.Start(m_options.frameMs);

    const char* why = nullptr;
    bool shellMayExit = false;
    while (!why) {
        // One client at a time: while one is attached, the next connection waits in the backlog.
        HANDLE waits[4] = {m_logoffEvent.Get(), m_session->ShellProcess(), m_disconnected.Get(), acceptEvent};
        const DWORD count = m_link.IsAttached() ? 3 : 4;
        switch (WaitForMultipleObjects(count, waits, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            why = m_clientLogoff ? "the client logged the session off" : "WTSLogoffSession";
            shellMayExit = !m_clientLogoff;
            break;
        case WAIT_OBJECT_0 + 1:
            why = "the shell exited";
            break;
        case WAIT_OBJECT_0 + 2:
            if (m_link.IsAttached())
                DetachClient("the client left");
            ResetEvent(m_disconnected.Get());
            break;
        case WAIT_OBJECT_0 + 3:
            if (AcceptClient(listener, acceptEvent, &link, &request)) {
                if (SettingValue(request.payload, L"Reconnect") != L"1") {
                    ServerLog("link: a second session was refused");
                    link->Close();
                } else if (!AttachClient(link, request, true)) {
                    DetachClient("no channel pipes");
                }
            }
            link.reset();
            break;
        default:
            ServerLog("wait failed (%lu)", GetLastError());
            why = "an internal error";
            break;
        }
    }
    EndSession(why, shellMayExit);
    WSACloseEvent(acceptEvent);
    return 0;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring ownFolder = FolderOf(std::wstring(self, n));
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (i + 1 >= argc) {
            fwprintf(stderr, L"VekTestServer: %ls needs a value\n", name.c_str());
            return false;
        }
        const std::wstring value = argv[++i];
        const unsigned long number = wcstoul(value.c_str(), nullptr, 10);
        if (name == L"--port" && number <= 65535)
            options->port = static_cast<uint16_t>(number);
        else if (name == L"--port-file")
            options->portFile = value;
        else if (name == L"--log")
            options->log = value;
        else if (name == L"--session-dir")
            options->sessionDir = FullPath(value);
        else if (name == L"--wtsapi")
            options->wtsapi = FullPath(value);
        else if (name == L"--runonce")
            options->runonce = FullPath(value);
        else if (name == L"--allow-dir")
            options->allowDirs.push_back(FullPath(value));
        else if (name == L"--stage")
            options->stageFiles.push_back(value);
        else if (name == L"--frame-ms")
            options->frameMs = number;
        else if (name == L"--logoff-grace-ms")
            options->logoffGraceMs = number;
        else if (name == L"--accept-timeout-ms")
            options->acceptTimeoutMs = number;
        else if (name == L"--hold-file")
            options->holdFile = FullPath(value);
        else {
            fwprintf(stderr, L"VekTestServer: unknown option %ls\n", name.c_str());
            return false;
        }
    }
    if (options->allowDirs.empty())
        options->allowDirs.push_back(ownFolder);
    if (options->wtsapi.empty())
        options->wtsapi = ownFolder + L"testbed-session\\wtsapi32.dll";
    if (options->runonce.empty())
        options->runonce = ownFolder + L"testbed-session\\runonce.exe";
    if (options->sessionDir.empty()) {
        wchar_t temp[MAX_PATH];
        const DWORD t = GetTempPathW(MAX_PATH, temp);
        options->sessionDir = std::wstring(temp, t) + L"vektb-" + std::to_wstring(GetCurrentProcessId());
    }
    return true;
}

} // namespace
} // namespace testbed

int wmain(int argc, wchar_t** argv)
{
    testbed::Options options;
    if (!testbed::ParseOptions(argc, argv, &options))
        return 1;
    if (!testbed::StartWinsock())
        return 2;
    testbed::Server server(std::move(options));
    const int code = server.Run();
    testbed::ServerLog("exit %d", code);
    return code;
}
