// VekFakeShell.exe: a stand-in alternate shell for protocol tests of the testbed (x64, never
// shipped). It opens the session's static channel the way the real shell does, through the shared
// library (Factory, RegistryConfig, VirtualChannelServer, Packet) and so through wtsapi32, and then
// echoes every packet back byte for byte. A few test packets (FakeShellProtocol.h) make it report
// what it saw, log the session off, exit, run runonce.exe, start a child or show a window.
//
//   VekFakeShell.exe [--channel NAME] [--mode echo|count] [--logoff-on TYPE] [--log PATH]
//     --channel    the channel name (ConnectionID), default "VEKWIN"
//     --mode       echo (default): every ordinary packet is sent back; count: only counted
//     --logoff-on  a packet of this type (decimal) calls WTSLogoffSession instead of being echoed
//     --log        append a line per event to PATH
//   VekFakeShell.exe --idle
//     a windowless process that only sleeps (the child of kFakeSpawn)
//
// Like the real shell it registers a hidden window for session notifications: on
// WTS_REMOTE_DISCONNECT it closes the connection, on WTS_REMOTE_CONNECT it initialises the same
// connection again, and after every successful opening it sends kFakeHello.

#include "FakeShellProtocol.h"

#include <CommandLine.h>

#include <libcommon/Config.h>
#include <libcommon/Connection.h>
#include <libcommon/Factory.h>
#include <libcommon/Packet.h>
#include <libcommon/PacketHeader.h>

#include <windows.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace testbed;

constexpr UINT kOpenWindowMessage = WM_APP + 1;
constexpr DWORD kRunOnceWaitMs = 30000;

struct WindowRequest {
    int x, y, width, height;
    COLORREF color;
};

struct FakeShell {
    std::string channel = "VEKWIN";
    bool echo = true;
    bool logoffOnType = false;
    uint32_t logoffType = 0;
    std::wstring logPath;
    Config* config = nullptr;
    Connection* connection = nullptr;
    HWND window = nullptr;
    std::atomic<uint32_t> received{0};
    std::atomic<uint32_t> completions{0};
    std::atomic<uint32_t> payloadBytes{0};
    std::atomic<uint32_t> inits{0};
    std::mutex lock; // notifications and the log file
    // Held while the channel opens and sends its hello. The receiving thread runs from the
    // opening on, and a packet already waiting (sent before the shell started) would otherwise
    // be echoed ahead of the hello.
    std::mutex opening;
    std::vector<uint32_t> notifications;
};

FakeShell g_shell;

void Log(const char* format, ...)
{
    if (g_shell.logPath.empty())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_shell.lock);
    FILE* file = _wfopen(g_shell.logPath.c_str(), L"a");
    if (file) {
        fprintf(file, "[%lu] %s\n", GetCurrentProcessId(), text);
        fclose(file);
    }
}

void CountCompletion(Packet*) { ++g_shell.completions; }

// A new packet from words; the completion counts how many of our writes the channel finished.
void Reply(uint32_t type, const std::vector<uint32_t>& words)
{
    Packet* packet = g_shell.connection->NewPacket(type, static_cast<uint32_t>(words.size()));
    if (!packet)
        return;
    for (uint32_t word : words)
        packet->AddWord(word);
    packet->SetCompletion(&CountCompletion);
    g_shell.connection->SendPacket(packet);
}

void Echo(const Packet* received)
{
    Packet* copy = Packet::Create();
    if (!copy->InitFromBytes(received->Data(), received->Size())) {
        copy->AddRef();
        copy->Release();
        return;
    }
    copy->SetCompletion(&CountCompletion);
    g_shell.connection->SendPacket(copy);
    copy->Release(); // the reference InitFromBytes gave us
}

uint32_t PayloadWord(const Packet* packet, uint32_t index) { return packet->Word(kPacketHeaderWords + index); }

void Logoff(uint32_t then)
{
    const BOOL ok = WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, FALSE);
    const DWORD error = ok ? 0 : GetLastError();
    Log("WTSLogoffSession -> %d (%lu)", ok, error);
    Reply(kFakeLogoff, {static_cast<uint32_t>(ok), error});
    SleepEx(0, TRUE);
    if (then & kFakeLogoffThenExitWindows) {
        const BOOL exited = ExitWindowsEx(EWX_LOGOFF, SHTDN_REASON_MINOR_NETWORK_CONNECTIVITY);
        Log("ExitWindowsEx -> %d (%lu)", exited, exited ? 0 : GetLastError());
    }
    if (then & kFakeLogoffThenExit)
        ExitProcess(0);
}

void RunOnce()
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT;
    info.lpFile = L"runonce.exe";
    info.lpParameters = L"/AlternateShellStartup";
    info.nShow = SW_SHOW;
    const BOOL started = ShellExecuteExW(&info);
    DWORD error = started ? 0 : GetLastError();
    DWORD code = 0xFFFFFFFF;
    if (started && info.hProcess) {
        if (WaitForSingleObject(info.hProcess, kRunOnceWaitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        else
            error = WAIT_TIMEOUT;
        CloseHandle(info.hProcess);
    }
    Log("runonce.exe -> started %d, exit %lu, error %lu", started, code, error);
    Reply(kFakeRunOnce, {static_cast<uint32_t>(started), code, error});
}

void Spawn()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = std::wstring(L"\"") + self + L"\" --idle";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    DWORD id = 0;
    if (CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        id = info.dwProcessId;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    Log("spawned child %lu", id);
    Reply(kFakeSpawn, {id});
}

void ListProcesses()
{
    WTS_PROCESS_INFOW* processes = nullptr;
    DWORD count = 0;
    const BOOL ok = WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count);
    uint32_t self = 0;
    for (DWORD i = 0; ok && i < count; ++i) {
        if (processes[i].ProcessId == GetCurrentProcessId() && processes[i].pProcessName &&
            _wcsicmp(processes[i].pProcessName, L"VekFakeShell.exe") == 0)
            self = 1;
    }
    if (processes)
        WTSFreeMemory(processes);
    Reply(kFakeProcesses, {static_cast<uint32_t>(ok), count, self});
}

// Runs on the channel's read thread.
void OnPacket(Packet* packet, void*)
{
    { std::lock_guard<std::mutex> helloFirst(g_shell.opening); }
    if (!packet) {
        Log("a packet of another version (%u) arrived", g_shell.connection->PeerVersion());
        return;
    }
    const uint32_t type = packet->Type();
    switch (type) {
    case kFakeStats: {
        std::vector<uint32_t> words = {g_shell.received, g_shell.completions, g_shell.payloadBytes, g_shell.inits};
        std::lock_guard<std::mutex> guard(g_shell.lock);
        words.push_back(static_cast<uint32_t>(g_shell.notifications.size()));
        words.insert(words.end(), g_shell.notifications.begin(), g_shell.notifications.end());
        Reply(kFakeStats, words);
        return;
    }
    case kFakeLogoff:
        Logoff(PayloadWord(packet, 0));
        return;
    case kFakeExit:
        Log("exit %u on request", PayloadWord(packet, 0));
        ExitProcess(PayloadWord(packet, 0));
    case kFakeRunOnce:
        RunOnce();
        return;
    case kFakeSpawn:
        Spawn();
        return;
    case kFakeProcesses:
        ListProcesses();
        return;
    case kFakeWindow: {
        WindowRequest* request = new WindowRequest{static_cast<int>(PayloadWord(packet, 0)),
                                                   static_cast<int>(PayloadWord(packet, 1)),
                                                   static_cast<int>(PayloadWord(packet, 2)),
                                                   static_cast<int>(PayloadWord(packet, 3)), PayloadWord(packet, 4)};
        if (!PostMessageW(g_shell.window, kOpenWindowMessage, 0, reinterpret_cast<LPARAM>(request)))
            delete request;
        return;
    }
    default:
        break;
    }
    ++g_shell.received;
    g_shell.payloadBytes += packet->Size() - kPacketHeaderBytes;
    if (g_shell.logoffOnType && type == g_shell.logoffType) {
        Logoff(0);
        return;
    }
    if (g_shell.echo)
        Echo(packet);
}

void OpenChannel()
{
    std::lock_guard<std::mutex> helloFirst(g_shell.opening);
    if (g_shell.connection->Init(g_shell.config, &OnPacket, nullptr,
                                 Connection::kModeReceive | Connection::kModeStopOnClose)) {
        const uint32_t count = ++g_shell.inits;
        DWORD session = 0;
        ProcessIdToSessionId(GetCurrentProcessId(), &session);
        Log("channel %s open (%u)", g_shell.channel.c_str(), count);
        Reply(kFakeHello, {count, GetCurrentProcessId(), session});
    } else {
        Log("channel %s could not be opened (%lu)", g_shell.channel.c_str(), GetLastError());
    }
}

LRESULT CALLBACK PaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA)));
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND)
        return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ShellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_WTSSESSION_CHANGE: {
        {
            std::lock_guard<std::mutex> guard(g_shell.lock);
            g_shell.notifications.push_back(static_cast<uint32_t>(wParam));
        }
        Log("WM_WTSSESSION_CHANGE %u (session %ld)", static_cast<unsigned>(wParam), static_cast<long>(lParam));
        if (wParam == WTS_REMOTE_DISCONNECT)
            g_shell.connection->Close();
        else if (wParam == WTS_REMOTE_CONNECT)
            OpenChannel();
        return 0;
    }
    case kOpenWindowMessage: {
        WindowRequest* request = reinterpret_cast<WindowRequest*>(lParam);
        HWND painted = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"VekFakeShellPaint", L"", WS_POPUP,
                                       request->x, request->y, request->width, request->height, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
        if (painted) {
            SetWindowLongPtrW(painted, GWLP_USERDATA, static_cast<LONG_PTR>(request->color));
            ShowWindow(painted, SW_SHOWNOACTIVATE);
            UpdateWindow(painted);
        }
        Log("window 0x%llx shown", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(painted)));
        delete request;
        Reply(kFakeWindow, {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(painted))});
        return 0;
    }
    case WM_QUERYENDSESSION:
        Log("WM_QUERYENDSESSION");
        return TRUE;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool ParseArguments(bool* idle)
{
    return testbed::ParseCommandLine({L"--idle"}, [&](const std::wstring& name, const std::wstring& value) {
        bool ok = true;
        if (name == L"--idle")
            *idle = true;
        else if (name == L"--channel")
            g_shell.channel.assign(value.begin(), value.end());
        else if (name == L"--mode")
            g_shell.echo = value != L"count";
        else if (name == L"--logoff-on") {
            g_shell.logoffOnType = true;
            g_shell.logoffType = wcstoul(value.c_str(), nullptr, 10);
        } else if (name == L"--log")
            g_shell.logPath = value;
        else
            ok = false;
        return ok;
    });
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    bool idle = false;
    if (!ParseArguments(&idle))
        return 2;
    if (idle) {
        for (;;)
            Sleep(1000);
    }

    WNDCLASSW shellClass = {};
    shellClass.lpfnWndProc = &ShellProc;
    shellClass.hInstance = instance;
    shellClass.lpszClassName = L"VekFakeShellWindow";
    WNDCLASSW paintClass = {};
    paintClass.lpfnWndProc = &PaintProc;
    paintClass.hInstance = instance;
    paintClass.lpszClassName = L"VekFakeShellPaint";
    if (!RegisterClassW(&shellClass) || !RegisterClassW(&paintClass))
        return 3;
    g_shell.window = CreateWindowExW(0, L"VekFakeShellWindow", L"VekFakeShell", WS_POPUP, 0, 0, 64, 64, nullptr,
                                     nullptr, instance, nullptr);
    if (!g_shell.window)
        return 3;
    const BOOL registered = WTSRegisterSessionNotification(g_shell.window, NOTIFY_FOR_THIS_SESSION);
    Log("WTSRegisterSessionNotification -> %d (%lu)", registered, registered ? 0 : GetLastError());

    // The real shell's sequence: a registry configuration with its defaults, the transport named
    // by ConnectionType + "Server", packet version 4.
    g_shell.config = Factory::Create<Config>("RegistryConfig");
    g_shell.connection = g_shell.config ? Factory::Create<Connection>(String("VirtualChannel") + "Server") : nullptr;
    if (!g_shell.connection)
        return 4;
    g_shell.config->AddRef();
    g_shell.config->SetCompany("Quillmoor");
    g_shell.config->SetString("ConnectionType", "VirtualChannel");
    g_shell.config->SetString("ConnectionID", g_shell.channel.c_str());
    g_shell.connection->SetPacketVersion(kPacketVersion);
    OpenChannel();

    // Alertable, so that the writes this thread issues (replies, hello) complete here.
    for (;;) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return static_cast<int>(message.wParam);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}
