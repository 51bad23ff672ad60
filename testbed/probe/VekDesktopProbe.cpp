// VekDesktopProbe.exe: runs beside the real client program in the client machine and does what a
// test cannot do from outside Wine: it finds the client's session window ("TscShellContainerClass"
// of the named process), writes the window dump the end-to-end tests read (WindowDump.h), watches
// the session window's region for the latency measurement, plays the taskbar's callback of a
// mirrored tray icon, and answers the client's message boxes.
//
// usage: VekDesktopProbe.exe --process NAME --commands FILE --log FILE [--region-log FILE]
//   --process NAME       the client's program file name (vekclient.exe)
//   --commands FILE      command lines, appended by the test while the probe runs:
//                          "dump FILE"              the dump of the session window and of every
//                                                   top-level window of NAME (exe=self) and of
//                                                   VekDwh.exe
//                          "trayclick KEY MSG..."   posts "SYSTRAYMESSAGE" (KEY, MSG) to the session
//                                                   window for each MSG, as the taskbar does
//                          "answer TITLE ID"        a dialog box of NAME titled TITLE gets WM_COMMAND
//                                                   ID (IDOK 1, IDCANCEL 2, IDRETRY 4, ...)
//                          "close TITLE"            a window of NAME titled TITLE gets WM_CLOSE
//                          "key TITLE VK"           a window of NAME titled TITLE gets a key press
//                                                   (WM_KEYDOWN, WM_KEYUP) of the virtual key VK
//                          "quit"
//   --log FILE           one line per command, and one per visible top-level window of NAME when it
//                        first shows: "window CLASS TITLE: TEXT" (TEXT: a dialog box's static texts)
//   --region-log FILE    appends "<stamp> visible=0|1 type=N rects=K L,T,R,B ..." whenever the
//                        session window's region or visibility changes (polled every 1 ms; stamp:
//                        GetSystemTimePreciseAsFileTime in 100-ns units)
#include "CommandFile.h"
#include "TestbedText.h"
#include "WindowDump.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testbed::Narrow;
using testbed::ProcessName;

struct Options {
    std::wstring process;
    std::wstring commands;
    std::wstring log;
    std::wstring regionLog;
};

class Probe {
public:
    explicit Probe(Options options) : m_options(std::move(options)), m_commands(m_options.commands),
                                      m_process(Narrow(m_options.process)) {}

    int Run();

private:
    bool IsClient(DWORD pid);
    HWND SessionWindow();
    void Command(const std::string& line);
    void ReportWindows();
    std::vector<HWND> WindowsTitled(const std::wstring& title);
    void WatchRegion();
    void Log(const std::string& line);

    Options m_options;
    testbed::CommandFile m_commands;
    std::string m_process;
    std::set<HWND> m_windowsSeen;
    std::atomic<bool> m_stop{false};
    bool m_quit = false;
};

bool Probe::IsClient(DWORD pid)
{
    return _stricmp(ProcessName(pid).c_str(), m_process.c_str()) == 0;
}

HWND Probe::SessionWindow()
{
    struct Find {
        Probe* probe;
        HWND found;
    } find{this, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* f = reinterpret_cast<Find*>(context);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (wcscmp(className, L"TscShellContainerClass") == 0 && f->probe->IsClient(pid)) {
                f->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

void Probe::Log(const std::string& line)
{
    FILE* file = _wfopen(m_options.log.c_str(), L"ab");
    if (!file)
        return;
    fprintf(file, "%s\n", line.c_str());
    fclose(file);
}

// Every window of the client that shows is logged once with its class, title and (for a dialog
// box) its static texts, so that a test can tell which box or dialog the client showed.
void Probe::ReportWindows()
{
    struct Collect {
        Probe* probe;
        std::vector<HWND> windows;
    } collect{this, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* c = reinterpret_cast<Collect*>(context);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (IsWindowVisible(window) && c->probe->IsClient(pid))
                c->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&collect));
    for (HWND window : collect.windows) {
        if (!m_windowsSeen.insert(window).second)
            continue;
        wchar_t className[64] = {}, title[256] = {};
        GetClassNameW(window, className, 64);
        GetWindowTextW(window, title, 256);
        std::string text;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t childClass[16] = {}, childText[1024] = {};
            GetClassNameW(child, childClass, 16);
            if (_wcsicmp(childClass, L"Static") == 0 && GetWindowTextW(child, childText, 1024) > 0) {
                std::string line = Narrow(childText);
                for (char& c : line)
                    if (c == '\r' || c == '\n')
                        c = ' ';
                text += (text.empty() ? "" : " ") + line;
            }
        }
        Log("window " + Narrow(className) + " " + Narrow(title) + ": " + text);
    }
}

// The client's visible windows titled title.
std::vector<HWND> Probe::WindowsTitled(const std::wstring& title)
{
    std::vector<HWND> found;
    for (HWND window : m_windowsSeen) {
        wchar_t text[256] = {};
        if (IsWindow(window) && IsWindowVisible(window) && GetWindowTextW(window, text, 256) && title == text)
            found.push_back(window);
    }
    return found;
}

void Probe::Command(const std::string& line)
{
    if (line.compare(0, 5, "dump ") == 0) {
        const HWND session = SessionWindow();
        size_t windows = 0;
        const std::string text = testbed::WindowDumpText(
            session,
            [this](DWORD, const std::string& exe) {
                return _stricmp(exe.c_str(), m_process.c_str()) == 0 ? std::string("self")
                       : _stricmp(exe.c_str(), "VekDwh.exe") == 0   ? exe
                                                                     : std::string();
            },
            &windows);
        const bool written = testbed::WriteFileWhole(testbed::Widen(line.substr(5)), text);
        Log("dump windows=" + std::to_string(windows) + (session ? "" : " (no session window)") +
            (written ? "" : " not written"));
    } else if (line.compare(0, 10, "trayclick ") == 0) {
        testbed::PostTrayClicks(SessionWindow(), line.substr(10), [this](unsigned long key, unsigned long mouse, bool posted) {
            Log("trayclick key=" + std::to_string(key) + " message=" + std::to_string(mouse) +
                " posted=" + (posted ? "1" : "0"));
        });
    } else if (line.compare(0, 7, "answer ") == 0) {
        const size_t space = line.find_last_of(' ');
        const int id = atoi(line.c_str() + space + 1);
        const std::vector<HWND> boxes = WindowsTitled(testbed::Widen(line.substr(7, space - 7)));
        for (HWND box : boxes)
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Log(line + " windows=" + std::to_string(boxes.size()));
    } else if (line.compare(0, 4, "key ") == 0) {
        const size_t space = line.find_last_of(' ');
        const UINT key = static_cast<UINT>(strtoul(line.c_str() + space + 1, nullptr, 0));
        const std::vector<HWND> windows = WindowsTitled(testbed::Widen(line.substr(4, space - 4)));
        const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
        for (HWND window : windows) {
            PostMessageW(window, WM_KEYDOWN, key, 1 | scan);
            PostMessageW(window, WM_KEYUP, key, 1 | scan | (LPARAM(3) << 30));
        }
        Log(line + " windows=" + std::to_string(windows.size()));
    } else if (line.compare(0, 6, "close ") == 0) {
        const std::vector<HWND> windows = WindowsTitled(testbed::Widen(line.substr(6)));
        for (HWND window : windows)
            PostMessageW(window, WM_CLOSE, 0, 0);
        Log(line + " windows=" + std::to_string(windows.size()));
    } else if (line == "quit") {
        m_quit = true;
    } else {
        Log("unknown command " + line);
    }
}

// Polled rather than hooked: the plug-in sets the region from its own thread.
void Probe::WatchRegion()
{
    FILE* file = _wfopen(m_options.regionLog.c_str(), L"ab");
    if (!file)
        return;
    timeBeginPeriod(1);
    std::string last;
    HWND session = nullptr;
    while (!m_stop) {
        if (!session || !IsWindow(session))
            session = SessionWindow();
        if (session) {
            const std::string now = testbed::RegionStateText(session);
            if (now != last) {
                fprintf(file, "%llu %s\n", testbed::PreciseStamp(), now.c_str());
                fflush(file);
                last = now;
            }
        }
        Sleep(session ? 1 : 50);
    }
    timeEndPeriod(1);
    fclose(file);
}

int Probe::Run()
{
    std::thread watcher;
    if (!m_options.regionLog.empty())
        watcher = std::thread([this] { WatchRegion(); });
    Log("ready");
    while (!m_quit) {
        m_commands.Poll([this](const std::string& line) { Command(line); });
        ReportWindows();
        Sleep(50);
    }
    m_stop = true;
    if (watcher.joinable())
        watcher.join();
    Log("done");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring name = argv[i], value = argv[i + 1];
        if (name == L"--process")
            options.process = value;
        else if (name == L"--commands")
            options.commands = value;
        else if (name == L"--log")
            options.log = value;
        else if (name == L"--region-log")
            options.regionLog = value;
        else
            return 2;
    }
    if (options.process.empty() || options.commands.empty() || options.log.empty())
        return 2;
    return Probe(std::move(options)).Run();
}
