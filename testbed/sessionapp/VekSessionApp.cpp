// VekSessionApp.exe: the testbed's program inside the remote session (x64; never shipped). It
// plays an ordinary desktop program for the end-to-end tests and the demonstration: top-level
// windows with titles, icons and solid colours, optionally one notification-area icon, steered
// from the Linux side through a command file and reporting what it did in an event file.
//
// Command line (every option optional):
//   VekSessionApp.exe [--windows N] [--rect X,Y,W,H]... [--tray] [--name TAG]
//                     [--control PATH] [--events PATH] [--poll-ms N] [--stay]
//     --windows N     windows to open at start (default 2, 0 allowed)
//     --rect X,Y,W,H  the outer rectangle of window 0, 1, ... (later ones: a cascade)
//     --tray          add a notification-area icon at start (id 1)
//     --name TAG      title prefix: window i is titled "TAG i" (default "VekSessionApp")
//     --control PATH  command file, polled every --poll-ms (default 2) for new complete lines
//     --events PATH   event file (appended), one line per event: "<stamp> <text>", where stamp is
//                     GetSystemTimePreciseAsFileTime in 100-ns units (Wine maps it to the host's
//                     real-time clock, so stamps of programs in different prefixes compare)
//     --stay          keep running when the last window is gone (default: delete the tray icon
//                     and exit, as an ordinary program does)
//
// Commands (one per line; I is a window index in creation order, closed indexes stay unused):
//   move I X Y          SetWindowPos to X,Y; event "moved I X Y" stamped just before the call
//   resize I X Y W H    event "resized I X Y W H"
//   minimize I | restore I | maximize I     ShowWindow; event "shown I <command>"
//   activate I          SetForegroundWindow; event "activated I"
//   close I             WM_CLOSE; event "closed I" when the window is destroyed
//   open X Y W H        a new window; event "window I ..."
//   title I TEXT        SetWindowTextW; event "titled I TEXT"
//   tray add|delete     the notification-area icon; event "tray <command> answer=<n> sent=<0|1>"
//   tray tip TEXT       NIM_MODIFY with a new tip
//   tray fill L V F     a second icon (id 2) in layout L (ansi32, ansi64, wide32, wide64) of
//                       version V (3 or 4) whose text F (tip, info, title) fills its field to
//                       the last character without a terminator; added, then deleted; event
//                       "tray fill L vV F add=<answer> delete=<answer>"
//   dump                event "rect I L T R B visible=.. iconic=.." per open window, then
//                       "dumped open=N"
//   exit                exit at once (tray icon deleted first); event "exit"
// Unknown commands give "error unknown command ...".
//
// Events besides the above: "start pid=N", "window I hwnd=0x.. rect=L,T,R,B color=RRGGBB
// title=...", "ready windows=N", "tray callback id=N message=0x.. lparam=0x.." for every callback
// message of the tray icon (the click a user makes on the mirrored icon arrives here),
// "exit code=0".
//
// The tray icon: Wine's own Shell_NotifyIconW sends the tray window a structure of its own, not
// the one of Windows, so the program sends the Windows block itself: WM_COPYDATA with dwData 1 to
// the window of class "Shell_TrayWnd": signature 0x34753423, the command, then NOTIFYICONDATAW
// (the 64-bit Unicode layout), the way Windows' shell32 does.

#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VekSessionAppResource.h"

#include <CommandFile.h>
#include <CommandLine.h>
#include <NotifyIconLayouts.h>
#include <EventFile.h>
#include <TestbedText.h>

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;  // lParam: std::string* (one command line)
constexpr UINT kTrayCallback = WM_APP + 0x40; // the tray icon's callback message
constexpr UINT kTrayId = 1;
constexpr DWORD kTraySignature = 0x34753423;
constexpr ULONG_PTR kTrayCopyDataIconCommand = 1;
const wchar_t kWindowClass[] = L"VekSessionAppWindow";

// Solid client colours, one per window index (cycled): easy to find in a screenshot and unlike
// Wine's captions, frames and the black the session window shows where no frame is.
const COLORREF kColours[] = {RGB(220, 40, 40), RGB(40, 170, 70), RGB(230, 140, 20), RGB(150, 50, 200),
                             RGB(20, 170, 190), RGB(240, 220, 40)};

using testbed::Narrow;
using testbed::PreciseStamp;
using testbed::EventFile;
using testbed::Widen;

struct Options {
    int windows = 2;
    std::vector<RECT> rects; // left, top, width, height
    bool tray = false;
    std::wstring name = L"VekSessionApp";
    std::wstring control;
    std::wstring events;
    DWORD pollMs = 2;
    bool stay = false;
};

class SessionApp {
public:
    explicit SessionApp(Options options) : m_options(std::move(options)) {}
    int Run(HINSTANCE instance);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    int Open(int x, int y, int width, int height);
    HWND Window(int index) const;
    int IndexOf(HWND window) const;
    void Command(const std::string& line);
    void Tray(DWORD command, const std::wstring& tip);
    // The tray window's answer to a Shell_NotifyIcon block (0 when it could not be sent).
    DWORD_PTR SendTrayBlock(DWORD command, const void* data, size_t size, bool* sent);
    void TrayFill(const std::string& args);
    void Exit();
    void ReadCommands();

    Options m_options;
    EventFile m_events{EventFile::Stamp::SystemTime};
    HINSTANCE m_instance = nullptr;
    std::vector<HWND> m_windows; // by index; null once closed
    int m_open = 0;
    HWND m_trayOwner = nullptr; // message-only: the tray icon outlives every visible window
    bool m_trayAdded = false;
    HICON m_icons[2] = {};
    HICON m_smallIcons[2] = {};
    HANDLE m_stop = nullptr;
    std::thread m_reader;
    bool m_exiting = false;
};

HWND SessionApp::Window(int index) const
{
    return index >= 0 && index < static_cast<int>(m_windows.size()) ? m_windows[index] : nullptr;
}

int SessionApp::IndexOf(HWND window) const
{
    for (size_t i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i] == window)
            return static_cast<int>(i);
    }
    return -1;
}

int SessionApp::Open(int x, int y, int width, int height)
{
    const int index = static_cast<int>(m_windows.size());
    wchar_t title[256];
    swprintf(title, 256, L"%ls %d", m_options.name.c_str(), index);
    HWND window = CreateWindowExW(0, kWindowClass, title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr,
                                  m_instance, this);
    if (!window) {
        m_events.Printf("error window %d not created (%lu)", index, GetLastError());
        return -1;
    }
    m_windows.push_back(window);
    ++m_open;
    // Alternate the two icons so that a mirror showing the wrong window's icon is told apart.
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icons[index % 2]));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcons[index % 2]));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    RECT rect;
    GetWindowRect(window, &rect);
    const COLORREF colour = kColours[index % (sizeof(kColours) / sizeof(kColours[0]))];
    const LRESULT big = SendMessageW(window, WM_GETICON, ICON_BIG, 0);
    m_events.Printf("window %d hwnd=0x%llx rect=%ld,%ld,%ld,%ld color=%02x%02x%02x icon=%d title=%s", index,
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), rect.left, rect.top,
                    rect.right, rect.bottom, GetRValue(colour), GetGValue(colour), GetBValue(colour), index % 2,
                    Narrow(title).c_str());
    if (!big)
        m_events.Printf("error window %d has no icon (%p)", index, static_cast<void*>(m_icons[index % 2]));
    return index;
}

void SessionApp::Tray(DWORD command, const std::wstring& tip)
{
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof(data);
    data.hWnd = m_trayOwner;
    data.uID = kTrayId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = m_smallIcons[0];
    wcsncpy(data.szTip, tip.c_str(), sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
    if (command == NIM_DELETE)
        data.uFlags = 0;

    bool sent = false;
    const DWORD_PTR answer = SendTrayBlock(command, &data, sizeof data, &sent);
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (command == NIM_ADD && sent && answer)
        m_trayAdded = true;
    if (command == NIM_DELETE)
        m_trayAdded = false;
    const char* names[] = {"add", "modify", "delete"};
    m_events.Printf("tray %s answer=%llu sent=%d tray=0x%llx", command <= NIM_DELETE ? names[command] : "?",
                    static_cast<unsigned long long>(answer), sent ? 1 : 0,
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tray)));
}

DWORD_PTR SessionApp::SendTrayBlock(DWORD command, const void* data, size_t size, bool* sent)
{
    std::vector<BYTE> block(8 + size);
    const DWORD header[2] = {kTraySignature, command};
    memcpy(block.data(), header, sizeof(header));
    memcpy(block.data() + 8, data, size);
    COPYDATASTRUCT copyData = {kTrayCopyDataIconCommand, static_cast<DWORD>(block.size()), block.data()};
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    DWORD_PTR answer = 0;
    // The shell answers only once the client has answered it: allow for a slow round trip.
    *sent = tray && SendMessageTimeoutW(tray, WM_COPYDATA, reinterpret_cast<WPARAM>(m_trayOwner),
                                        reinterpret_cast<LPARAM>(&copyData), SMTO_NORMAL, 20000, &answer);
    return answer;
}

void SessionApp::TrayFill(const std::string& args)
{
    using testbed::Layout;
    using testbed::TextField;
    char layoutName[16] = {}, fieldName[16] = {};
    int version = 0;
    const struct {
        const char* name;
        Layout layout;
    } layouts[] = {{"ansi32", Layout::Ansi32}, {"ansi64", Layout::Ansi64}, {"wide32", Layout::Wide32},
                   {"wide64", Layout::Wide64}};
    const struct {
        const char* name;
        TextField field;
    } fields[] = {{"tip", TextField::Tip}, {"info", TextField::Info}, {"title", TextField::InfoTitle}};
    const auto* layout = std::end(layouts);
    const auto* field = std::end(fields);
    if (sscanf(args.c_str(), "%15s %d %15s", layoutName, &version, fieldName) == 3) {
        layout = std::find_if(std::begin(layouts), std::end(layouts),
                              [&](const auto& l) { return strcmp(l.name, layoutName) == 0; });
        field = std::find_if(std::begin(fields), std::end(fields),
                             [&](const auto& f) { return strcmp(f.name, fieldName) == 0; });
    }
    if (layout == std::end(layouts) || field == std::end(fields) || (version != 3 && version != 4)) {
        m_events.Printf("error bad command: tray fill %s", args.c_str());
        return;
    }
    testbed::IconFields f;
    f.window = m_trayOwner;
    f.id = 2;
    f.flags = NIF_MESSAGE | NIF_TIP | NIF_INFO;
    f.callbackMessage = kTrayCallback;
    f.tip = u"fill tip";
    f.info = u"fill info";
    f.infoTitle = u"fill title";
    f.infoFlags = NIIF_INFO;
    std::vector<uint8_t> data = testbed::NotifyIconData(layout->layout, static_cast<uint32_t>(version), f);
    testbed::FillField(&data, layout->layout, field->field, 'W');
    bool sent = false;
    const DWORD_PTR added = SendTrayBlock(NIM_ADD, data.data(), data.size(), &sent);
    const DWORD_PTR deleted = SendTrayBlock(NIM_DELETE, data.data(), data.size(), &sent);
    m_events.Printf("tray fill %s v%d %s add=%llu delete=%llu", layout->name, version, field->name,
                    static_cast<unsigned long long>(added), static_cast<unsigned long long>(deleted));
}

void SessionApp::Exit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    if (m_trayAdded)
        Tray(NIM_DELETE, L"");
    m_events.Write("exit");
    PostQuitMessage(0);
}

void SessionApp::Command(const std::string& line)
{
    char verb[32] = {};
    int index = -1;
    int a = 0, b = 0, c = 0, d = 0;
    if (sscanf(line.c_str(), "%31s", verb) != 1)
        return;
    const std::string command = verb;
    const char* rest = line.c_str() + command.size();
    while (*rest == ' ')
        ++rest;
    auto needWindow = [&](HWND* window) {
        *window = sscanf(rest, "%d", &index) == 1 ? Window(index) : nullptr;
        if (!*window)
            m_events.Printf("error no window for: %s", line.c_str());
        return *window != nullptr;
    };
    HWND window = nullptr;
    if (command == "move") {
        if (sscanf(rest, "%d %d %d", &index, &a, &b) != 3 || !Window(index)) {
            m_events.Printf("error bad command: %s", line.c_str());
            return;
        }
        // Stamped before the call: the measured latency includes the move itself.
        const unsigned long long stamp = PreciseStamp();
        SetWindowPos(Window(index), nullptr, a, b, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        char text[96];
        snprintf(text, sizeof(text), "moved %d %d %d", index, a, b);
        m_events.Write(text, stamp);
    } else if (command == "resize") {
        if (sscanf(rest, "%d %d %d %d %d", &index, &a, &b, &c, &d) != 5 || !Window(index)) {
            m_events.Printf("error bad command: %s", line.c_str());
            return;
        }
        const unsigned long long stamp = PreciseStamp();
        SetWindowPos(Window(index), nullptr, a, b, c, d, SWP_NOZORDER | SWP_NOACTIVATE);
        char text[128];
        snprintf(text, sizeof(text), "resized %d %d %d %d %d", index, a, b, c, d);
        m_events.Write(text, stamp);
    } else if (command == "minimize" || command == "restore" || command == "maximize") {
        if (!needWindow(&window))
            return;
        ShowWindow(window, command == "minimize" ? SW_MINIMIZE : command == "restore" ? SW_RESTORE : SW_MAXIMIZE);
        m_events.Printf("shown %d %s", index, command.c_str());
    } else if (command == "activate") {
        if (!needWindow(&window))
            return;
        SetForegroundWindow(window);
        m_events.Printf("activated %d", index);
    } else if (command == "close") {
        if (needWindow(&window))
            PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (command == "open") {
        if (sscanf(rest, "%d %d %d %d", &a, &b, &c, &d) != 4) {
            m_events.Printf("error bad command: %s", line.c_str());
            return;
        }
        Open(a, b, c, d);
    } else if (command == "title") {
        if (!needWindow(&window))
            return;
        const char* text = strchr(rest, ' ');
        const std::string title = text ? text + 1 : "";
        SetWindowTextW(window, Widen(title).c_str());
        m_events.Printf("titled %d %s", index, title.c_str());
    } else if (command == "tray") {
        const std::string what = rest;
        if (what == "add")
            Tray(NIM_ADD, m_options.name + L" tray");
        else if (what == "delete")
            Tray(NIM_DELETE, L"");
        else if (what.compare(0, 4, "tip ") == 0)
            Tray(NIM_MODIFY, Widen(what.substr(4)));
        else if (what.compare(0, 5, "fill ") == 0)
            TrayFill(what.substr(5));
        else
            m_events.Printf("error bad command: %s", line.c_str());
    } else if (command == "dump") {
        for (size_t i = 0; i < m_windows.size(); ++i) {
            if (!m_windows[i])
                continue;
            RECT rect;
            GetWindowRect(m_windows[i], &rect);
            m_events.Printf("rect %d %ld %ld %ld %ld visible=%d iconic=%d", static_cast<int>(i), rect.left, rect.top,
                            rect.right, rect.bottom, IsWindowVisible(m_windows[i]) ? 1 : 0,
                            IsIconic(m_windows[i]) ? 1 : 0);
        }
        m_events.Printf("dumped open=%d", m_open);
    } else if (command == "exit") {
        Exit();
    } else {
        m_events.Printf("error unknown command %s", line.c_str());
    }
}

LRESULT SessionApp::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kCommandMessage: {
        std::string* line = reinterpret_cast<std::string*>(lParam);
        if (!m_exiting)
            Command(*line);
        delete line;
        return 0;
    }
    case kTrayCallback:
        m_events.Printf("tray callback id=%llu message=0x%llx lparam=0x%llx", static_cast<unsigned long long>(wParam),
                        static_cast<unsigned long long>(LOWORD(lParam)), static_cast<unsigned long long>(lParam));
        return 0;
    case WM_ERASEBKGND: {
        const int index = IndexOf(window);
        if (index < 0)
            break;
        RECT client;
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(kColours[index % (sizeof(kColours) / sizeof(kColours[0]))]);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_DESTROY: {
        const int index = IndexOf(window);
        if (index < 0)
            break;
        m_windows[index] = nullptr;
        --m_open;
        m_events.Printf("closed %d", index);
        if (m_open == 0 && !m_options.stay)
            Exit();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SessionApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto self = static_cast<SessionApp*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto self = reinterpret_cast<SessionApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->Handle(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

// The command file is read on a thread of its own so that a slow window operation never delays
// noticing the next command; each complete line goes to the window thread in order.
void SessionApp::ReadCommands()
{
    testbed::CommandFile commands(m_options.control);
    while (WaitForSingleObject(m_stop, m_options.pollMs) == WAIT_TIMEOUT) {
        commands.Poll([this](const std::string& line) {
            PostMessageW(m_trayOwner, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        });
    }
}

int SessionApp::Run(HINSTANCE instance)
{
    m_instance = instance;
    m_events.Open(m_options.events, false);
    m_events.Printf("start pid=%lu", GetCurrentProcessId());
    m_icons[0] = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_SESSIONAPP), IMAGE_ICON, 32, 32, 0));
    m_icons[1] = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_SESSIONAPP2), IMAGE_ICON, 32, 32, 0));
    m_smallIcons[0] = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_SESSIONAPP), IMAGE_ICON, 16, 16, 0));
    m_smallIcons[1] =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_SESSIONAPP2), IMAGE_ICON, 16, 16, 0));

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &SessionApp::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = m_icons[0];
    windowClass.hIconSm = m_smallIcons[0];
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass))
        return 2;
    // The command and tray window: message-only, so it is never reported as a program window.
    m_trayOwner = CreateWindowExW(0, kWindowClass, L"VekSessionApp control", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, this);
    if (!m_trayOwner)
        return 2;

    for (int i = 0; i < m_options.windows; ++i) {
        if (i < static_cast<int>(m_options.rects.size())) {
            const RECT& r = m_options.rects[i];
            Open(r.left, r.top, r.right, r.bottom);
        } else {
            Open(60 + 200 * i, 80 + 150 * i, 360, 240);
        }
    }
    if (m_options.tray)
        Tray(NIM_ADD, m_options.name + L" tray");
    m_events.Printf("ready windows=%d", m_open);

    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_options.control.empty())
        m_reader = std::thread([this] { ReadCommands(); });
    if (m_open == 0 && m_options.windows > 0 && !m_options.stay)
        Exit();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    SetEvent(m_stop);
    if (m_reader.joinable())
        m_reader.join();
    CloseHandle(m_stop);
    for (HWND window : m_windows) {
        if (window)
            DestroyWindow(window);
    }
    DestroyWindow(m_trayOwner);
    m_events.Write("exit code=0");
    return 0;
}

bool ParseOptions(Options* options)
{
    return testbed::ParseCommandLine({L"--tray", L"--stay"}, [&](const std::wstring& name, const std::wstring& value) {
        bool ok = true;
        if (name == L"--tray") {
            options->tray = true;
        } else if (name == L"--stay") {
            options->stay = true;
        } else if (name == L"--windows") {
            options->windows = _wtoi(value.c_str());
            ok = options->windows >= 0 && options->windows <= 64;
        } else if (name == L"--rect") {
            long v[4] = {};
            ok = swscanf(value.c_str(), L"%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) == 4 && v[2] > 0 && v[3] > 0;
            options->rects.push_back(RECT{v[0], v[1], v[2], v[3]});
        } else if (name == L"--name") {
            options->name = value;
        } else if (name == L"--control") {
            options->control = value;
        } else if (name == L"--events") {
            options->events = value;
        } else if (name == L"--poll-ms") {
            options->pollMs = static_cast<DWORD>(_wtoi(value.c_str()));
            ok = options->pollMs >= 1 && options->pollMs <= 1000;
        } else {
            ok = false;
        }
        return ok;
    });
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    Options options;
    if (!ParseOptions(&options))
        return 1;
    SessionApp app(std::move(options));
    return app.Run(instance);
}
