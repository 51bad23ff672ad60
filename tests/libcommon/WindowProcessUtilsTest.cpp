// Window and process utilities with real windows and real second processes, in a Wine prefix of
// the test's own: the test writes HKLM (the debugging key that switches logging on) and the Wine
// version of its helper program, and ShowSystemMenuAt must see only this prefix's windows.

#include <libcommon/DebugLog.h>
#include <libcommon/ProcessHandle.h>
#include <libcommon/ProcessUtils.h>
#include <libcommon/ShellHookWindow.h>
#include <libcommon/StructDump.h>
#include <libcommon/VersionUtils.h>
#include <libcommon/WindowUtils.h>

#include <MessagePump.h>
#include <StartProcess.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- log capture: logging on (debugger output), lines caught by the back end's test seam -------

std::mutex g_logLock;
std::string g_log;

uint32_t SteadyTick()
{
    return 1; // no separator lines between captured texts
}

void CaptureLine(const char *text)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log += text;
}

std::string TakeLog()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    std::string log;
    log.swap(g_log);
    return log;
}

class LogCapture : public testing::Environment
{
public:
    void SetUp() override
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSeamlessDebugKey, 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const wchar_t mode[] = L"on";
        RegSetValueExW(key, L"mode", 0, REG_SZ, reinterpret_cast<const BYTE *>(mode), sizeof mode);
        RegCloseKey(key);
        InitDebugLog(kSeamlessDebugKey, kSeamlessModuleName, kDefaultLogFolder);
        ASSERT_TRUE(IsLogOn());
        static const DebugLogHooks hooks = {SteadyTick, CaptureLine};
        SetDebugLogHooks(&hooks);
    }
};

const testing::Environment *const g_logCapture = testing::AddGlobalTestEnvironment(new LogCapture);

std::string Hex(const void *handle)
{
    char text[32];
    snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

// --- second processes ------------------------------------------------------------------------

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring HelperPath(const wchar_t *exe)
{
    return BinFolder() + L"\\" + exe;
}

const wchar_t kHelper[] = L"libcommon_utils_helper.exe";
const wchar_t kOtherHelper[] = L"libcommon_utils_helper2.exe";

// A started helper; terminated (if still running) and closed when the test leaves.
class Child
{
public:
    Child(const wchar_t *exe, const std::wstring &arguments)
    {
        std::wstring line = L"\"" + HelperPath(exe) + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessRetryingLostStart(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                            &m_info))
            m_info = {};
    }
    ~Child()
    {
        if (m_info.hProcess) {
            if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_info.hProcess, 99);
            CloseHandle(m_info.hProcess);
            CloseHandle(m_info.hThread);
        }
    }
    bool Started() const { return m_info.hProcess != nullptr; }
    DWORD Id() const { return m_info.dwProcessId; }
    HANDLE Process() const { return m_info.hProcess; }
    bool Running() const { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }
    // Exit code after the process ended, or ~0 when it did not end in time.
    DWORD WaitExit(DWORD ms) const
    {
        if (WaitForSingleObject(m_info.hProcess, ms) != WAIT_OBJECT_0)
            return ~0u;
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_info = {};
};

HWND WaitForWindow(const wchar_t *className, const wchar_t *title, DWORD ms = 20000)
{
    // Visible as well: a window made with WS_VISIBLE can be found before CreateWindowEx has shown
    // it, which a busy machine makes a visible gap.
    HWND window = nullptr;
    WaitUntil([&] {
        window = FindWindowW(className, title);
        return window && IsWindowVisible(window);
    }, ms, 20);
    return window;
}

// --- windows of the test process -------------------------------------------------------------

struct Recorded {
    std::atomic<int> escapeDown{0};
    std::atomic<int> escapeUp{0};
    std::atomic<int> menuMessages{0};
    std::atomic<WPARAM> menuWParam{~WPARAM(0)};
    std::atomic<LPARAM> menuLParam{0};
};

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *recorded = reinterpret_cast<Recorded *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (recorded) {
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
            ++recorded->escapeDown;
        if (message == WM_KEYUP && wParam == VK_ESCAPE)
            ++recorded->escapeUp;
        if (message == kPopupSystemMenuMessage) {
            // Not passed on: the default handling would open the real system menu's modal loop.
            recorded->menuWParam = wParam;
            recorded->menuLParam = lParam;
            ++recorded->menuMessages;
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClassOnce(const wchar_t *name, WNDPROC proc)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    RegisterClassW(&wc); // a second registration of the same name fails harmlessly
}

HWND MakeWindow(const wchar_t *className, const wchar_t *title, DWORD style, DWORD exStyle,
                int width = 200, int height = 100, Recorded *recorded = nullptr)
{
    RegisterClassOnce(className, RecordingProc);
    HWND window = CreateWindowExW(exStyle, className, title, style, 20, 20, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window && recorded)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(recorded));
    return window;
}

// ---------------------------------------------------------------------------------------------

TEST(FindTopLevelWindow, OwnVisibleSessionWindowOnly_TwoProcesses)
{
    TakeLog();
    // Nothing found the first time: null, and nothing logged.
    EXPECT_EQ(FindTopLevelWindow(), nullptr);
    EXPECT_EQ(TakeLog(), "");

    // The class is registered in lower case: the match ignores case.
    HWND hidden = MakeWindow(L"tscshellcontainerclass", L"hidden session", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(FindTopLevelWindow(), nullptr) << "an invisible window is skipped";

    Child other(kHelper, L"window TscShellContainerClass \"other session\"");
    ASSERT_TRUE(other.Started());
    HWND foreign = WaitForWindow(L"TscShellContainerClass", L"other session");
    ASSERT_NE(foreign, nullptr);
    ASSERT_TRUE(IsWindowVisible(foreign));
    EXPECT_EQ(FindTopLevelWindow(), nullptr) << "another process's window is skipped";
    EXPECT_EQ(TakeLog(), "");

    HWND visible = MakeWindow(L"tscshellcontainerclass", L"session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(FindTopLevelWindow(), visible);
    EXPECT_EQ(TakeLog(), "FindTopLevelWindow: " + Hex(visible) + " (old: 0x0)\n");
    EXPECT_EQ(FindTopLevelWindow(), visible);
    EXPECT_EQ(TakeLog(), "") << "the same window again is not logged";

    // Gone: the window found before is still the answer.
    DestroyWindow(visible);
    EXPECT_EQ(FindTopLevelWindow(), visible);
    EXPECT_EQ(TakeLog(), "");

    ShowWindow(hidden, SW_SHOWNA);
    EXPECT_EQ(FindTopLevelWindow(), hidden);
    EXPECT_EQ(TakeLog(), "FindTopLevelWindow: " + Hex(hidden) + " (old: " + Hex(visible) + ")\n");

    // Two shown: the upper one in Z order.
    HWND upper = MakeWindow(L"TscShellContainerClass", L"upper", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(upper, nullptr);
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(FindTopLevelWindow(), upper);
    SetWindowPos(hidden, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(FindTopLevelWindow(), hidden);
    TakeLog();
    DestroyWindow(upper);
    DestroyWindow(hidden);
    PostMessageW(foreign, WM_CLOSE, 0, 0);
    EXPECT_EQ(other.WaitExit(10000), 0u);
}

TEST(CentreWindow, ClampsToWorkAreaAndCentres)
{
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const int ww = work.right - work.left, wh = work.bottom - work.top;
    const struct {
        int width, height;
    } cases[] = {{4000, 3000}, {200, 100}, {ww + 50, 120}, {301, wh + 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // A popup keeps the size it is made with (a framed window would be cut to the screen).
        HWND window = MakeWindow(L"VekCentreTest", L"centre", WS_POPUP, 0, c.width, c.height);
        ASSERT_NE(window, nullptr);
        RECT before = {};
        GetWindowRect(window, &before);
        ASSERT_EQ(before.right - before.left, c.width);
        ASSERT_EQ(before.bottom - before.top, c.height);
        TakeLog();
        CentreWindow(window);
        const int width = std::min(c.width, ww), height = std::min(c.height, wh);
        RECT after = {};
        GetWindowRect(window, &after);
        EXPECT_EQ(after.left, work.left + (ww - width) / 2);
        EXPECT_EQ(after.top, work.top + (wh - height) / 2);
        EXPECT_EQ(after.right - after.left, width);
        EXPECT_EQ(after.bottom - after.top, height);
        EXPECT_TRUE(IsWindowVisible(window));
        const std::string log = TakeLog();
        EXPECT_EQ(log.rfind("SFGW centrewindow\nATEMPT SFGW (" + Hex(window) + ")!\n", 0), 0u) << log;
        DestroyWindow(window);
    }
}

TEST(ShowSystemMenuAt, EscapesPopupsThenPostsMenuMessage_HungWindowDoesNotBlock)
{
    Recorded target, topmost, tool, plain, hiddenTopmost;
    HWND targetWindow = MakeWindow(L"VekMenuTest", L"menu target", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   0, 200, 100, &target);
    ASSERT_NE(targetWindow, nullptr);

    // Popups on a thread that pumps; one topmost window on a thread that does not.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hungReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD pumpThreadId = 0;
    std::thread pumping([&] {
        pumpThreadId = GetCurrentThreadId();
        HWND a = MakeWindow(L"VekMenuTest", L"topmost", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, 50, 50, &topmost);
        HWND b = MakeWindow(L"VekMenuTest", L"tool", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 50, 50, &tool);
        HWND c = MakeWindow(L"VekMenuTest", L"plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 50, 50, &plain);
        HWND d = MakeWindow(L"VekMenuTest", L"hidden topmost", WS_POPUP, WS_EX_TOPMOST, 50, 50, &hiddenTopmost);
        SetEvent(ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        for (HWND w : {a, b, c, d})
            DestroyWindow(w);
    });
    std::thread hung([&] {
        HWND h = MakeWindow(L"VekMenuTest", L"hung topmost", WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, 50, 50);
        SetEvent(hungReady);
        WaitForSingleObject(release, 30000); // no message is taken meanwhile
        DestroyWindow(h);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(hungReady, 10000), WAIT_OBJECT_0);

    const DWORD start = GetTickCount();
    ShowSystemMenuAt(targetWindow, 123, 45);
    const DWORD elapsed = GetTickCount() - start;
    SetEvent(release);
    // The hung window costs at most the time-out for each of its two messages.
    EXPECT_LT(elapsed, 4 * kEscapeSendTimeoutMs + 1000);

    EXPECT_EQ(topmost.escapeDown.load(), 1);
    EXPECT_EQ(topmost.escapeUp.load(), 1);
    EXPECT_EQ(tool.escapeDown.load(), 1);
    EXPECT_EQ(tool.escapeUp.load(), 1);
    EXPECT_EQ(plain.escapeDown.load(), 0);
    EXPECT_EQ(hiddenTopmost.escapeDown.load(), 0);

    // The menu message is posted: it arrives once the target's thread takes its messages.
    EXPECT_EQ(target.menuMessages.load(), 0);
    EXPECT_TRUE(PumpUntil([&] { return target.menuMessages.load() >= 1; }, 5000));
    EXPECT_EQ(target.menuMessages.load(), 1);
    EXPECT_EQ(target.menuWParam.load(), 0u);
    EXPECT_EQ(target.menuLParam.load(), MAKELPARAM(123, 45));

    PostThreadMessageW(pumpThreadId, WM_QUIT, 0, 0);
    pumping.join();
    hung.join();
    DestroyWindow(targetWindow);
    for (HANDLE h : {ready, hungReady, release})
        CloseHandle(h);
}

TEST(VersionTests, Windows7OrLaterUnderWineVersions_TwoProcesses)
{
    // Wine takes a program's version from its AppDefaults key when the process starts.
    const std::wstring appKey = std::wstring(L"Software\\Wine\\AppDefaults\\") + kHelper;
    const struct {
        const wchar_t *wineVersion;
        int major, minor;
        bool win7OrLater;
    } cases[] = {
        {L"win10", 10, 0, true}, {L"win81", 6, 3, true},  {L"win8", 6, 2, true},
        {L"win7", 6, 1, true},   {L"vista", 6, 0, false}, {L"winxp64", 5, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Wine version " << std::string(c.wineVersion, c.wineVersion + wcslen(c.wineVersion)));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, appKey.c_str(), L"Version", REG_SZ, c.wineVersion,
                                  static_cast<DWORD>((wcslen(c.wineVersion) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        Child child(kHelper, L"version");
        ASSERT_TRUE(child.Started());
        const DWORD code = child.WaitExit(20000);
        ASSERT_NE(code, ~0u);
        EXPECT_EQ(static_cast<int>(code / 1000), c.major);
        EXPECT_EQ(static_cast<int>(code % 1000 / 10), c.minor);
        EXPECT_EQ(code % 10, c.win7OrLater ? 1u : 0u);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, appKey.c_str());
}

TEST(VersionTests, Native64BitOSInThisProcess)
{
    TakeLog();
    EXPECT_TRUE(IsNative64BitOS());
    EXPECT_EQ(TakeLog().rfind("OS: 64 bit (", 0), 0u);
}

TEST(ProcessUtils, ModuleMatchAndKillOnlyTheIntendedProcess_TwoProcesses)
{
    Child a(kHelper, L"window VekKillA \"kill a\"");
    Child b(kOtherHelper, L"window VekKillB \"kill b\"");
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(b.Started());
    // A window means the helper has finished loading its modules.
    ASSERT_NE(WaitForWindow(L"VekKillA", L"kill a"), nullptr);
    HWND windowB = WaitForWindow(L"VekKillB", L"kill b");
    ASSERT_NE(windowB, nullptr);

    const std::wstring pathA = HelperPath(kHelper);
    const std::wstring pathB = HelperPath(kOtherHelper);
    std::wstring upperA = pathA;
    CharUpperW(&upperA[0]);
    const struct {
        DWORD pid;
        std::wstring path;
        bool expected;
    } cases[] = {
        {a.Id(), pathA, true},
        {a.Id(), upperA, true},                 // case is ignored
        {b.Id(), pathA, false},                 // "...helper.exe" is no part of "...helper2.exe"
        {b.Id(), pathB, true},
        {a.Id(), L"kernel32.dll", true},        // any loaded module counts, not only the program
        {a.Id(), L"no_such_module_vek.dll", false},
        {0xFFFFFFF0u, pathA, false},            // no such process
        {a.Id(), L"", false},                   // empty: no match (not "part of every name")
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << " " << std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(IsProcessOfModule(c.pid, c.path.c_str()), c.expected);
    }

    EXPECT_EQ(KillProcessesByModule(L"no_such_module_vek.dll"), 0u);
    EXPECT_EQ(KillProcessesByModule(L""), 0u);
    // The caller's own program file never ends the caller.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(KillProcessesByModule(self), 0u);
    EXPECT_TRUE(a.Running());
    EXPECT_TRUE(b.Running());

    const DWORD code = KillProcessesByModule(pathA.c_str());
    const DWORD exitA = a.WaitExit(10000);
    ASSERT_NE(exitA, ~0u) << "helper A was not terminated";
    EXPECT_NE(code, 0u);
    EXPECT_EQ(exitA, code) << "ended with the exit code read just before";
    EXPECT_TRUE(b.Running()) << "the other program's process is left alone";

    PostMessageW(windowB, WM_CLOSE, 0, 0);
    EXPECT_EQ(b.WaitExit(10000), 0u);
}

TEST(ProcessUtils, StartProcess_TwoProcesses)
{
    const std::wstring helper = HelperPath(kHelper);
    TakeLog();
    EXPECT_EQ(StartProcess(nullptr, (L"\"" + helper + L"\" window VekStarted \"started one\"").c_str()), 0u);
    EXPECT_EQ(TakeLog(), "Success starting process\n");
    // The window's title came through the command line intact, blank included.
    HWND first = WaitForWindow(L"VekStarted", L"started one");
    EXPECT_NE(first, nullptr);
    if (first)
        PostMessageW(first, WM_CLOSE, 0, 0);

    // With an application name the command line is only the arguments' carrier. The handle asked
    // for is the started program's: it tells when the program ends.
    HANDLE process = nullptr;
    EXPECT_EQ(StartProcess(helper.c_str(), L"anything window VekStarted2 \"started two\"", &process), 0u);
    ASSERT_NE(process, nullptr);
    ProcessHandle owner(process);
    HWND second = WaitForWindow(L"VekStarted2", L"started two");
    ASSERT_NE(second, nullptr);
    DWORD windowProcess = 0;
    GetWindowThreadProcessId(second, &windowProcess);
    EXPECT_EQ(GetProcessId(process), windowProcess);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(second, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));

    TakeLog();
    process = INVALID_HANDLE_VALUE;
    const DWORD missing = StartProcess(nullptr, L"no_such_program_vek.exe", &process);
    EXPECT_EQ(process, nullptr) << "no handle for a program that did not start";
    EXPECT_NE(missing, 0u);
    EXPECT_NE(missing, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(TakeLog(), "");
    EXPECT_EQ(StartProcess(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // 32768 characters leave no room for the terminator: refused before CreateProcessW.
    const std::wstring tooLong(kStartProcessCommandLineChars, L'a');
    EXPECT_EQ(StartProcess(nullptr, tooLong.c_str()), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    const std::wstring fits(kStartProcessCommandLineChars - 1, L'a');
    EXPECT_NE(StartProcess(nullptr, fits.c_str()), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ShellHook, FirstRegistrationOnlySameNumberTwice)
{
    HWND first = MakeWindow(L"VekShellHookTest", L"first", WS_OVERLAPPEDWINDOW, 0);
    HWND second = MakeWindow(L"VekShellHookTest", L"second", WS_OVERLAPPEDWINDOW, 0);
    const UINT number = ShellHook::RegisterShellHookWindow(first);
    EXPECT_NE(number, 0u);
    EXPECT_EQ(number, RegisterWindowMessageW(L"SHELLHOOK"));
    EXPECT_EQ(ShellHook::RegisterShellHookWindow(second), number);
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST(StructDump, CopyDataAndNotifyIconIdentifierLines)
{
    unsigned char bytes[] = {0x01, 0xab, 0xff};
    COPYDATASTRUCT data = {};
    data.dwData = 1;
    data.cbData = sizeof bytes;
    data.lpData = bytes;
    TakeLog();
    DumpCopyDataStruct(data);
    EXPECT_EQ(TakeLog(), "COPYDATASTRUCT:\ncbData=3\ndwData=1\nlpData:\n01 ab ff \n---\n");

    // A size without data (a malformed message from another program) dumps no bytes.
    data.lpData = nullptr;
    data.cbData = 4;
    DumpCopyDataStruct(data);
    EXPECT_EQ(TakeLog(), "COPYDATASTRUCT:\ncbData=4\ndwData=1\nlpData:\n\n---\n");

    NOTIFYICONIDENTIFIER id = {};
    id.cbSize = sizeof id;
    id.hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    id.uID = 7;
    id.guidItem = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 0xee}};
    DumpNotifyIconIdentifier(id);
    const std::string size = std::to_string(sizeof id);
    EXPECT_EQ(TakeLog(), "NOTIFYICONIDENTIFIER (" + size + "):\ncbSize   = " + size +
                             "\nhWnd     = 0x1234\nuID      = 7\n"
                             "guidItem = 12345678-9abc-def0-01-02-03-04-05-06-07-ee\n-eod-\n");
}

} // namespace
