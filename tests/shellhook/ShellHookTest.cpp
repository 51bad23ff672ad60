// The window hook across processes: VekStub64 installs the hook for a notify window of this
// test, a helper program makes and changes real windows, and this test checks what the hook in
// the helper posts. The test runs in its own Wine prefix: a global hook reaches every process of
// the desktop, and other tests' windows must neither see this hook nor post to these windows.
//
// Wine 8 keeps a global hook (other than the low-level ones) after the thread and the process
// that installed it have ended, where Windows removes it. So one stub with a number is started
// for the whole program and ended at its end, and the tests that need no hook of a stub run
// before it starts (in the order defined here).

#include <shellhook/ShellHook.h>

#include "HookTestProtocol.h"

#include <MessagePump.h>
#include <StartProcess.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kHelperTimeoutMs = 20000;
constexpr DWORD kHookWaitMs = 15000;

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring Decimal(HWND window)
{
    return std::to_wstring(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}

struct Post {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Drains this thread's queue; posted messages reach the recorders' window procedure.
// A hidden top-level window (never tracked itself) that records the hook's messages and the
// helper's markers posted to it.
class PostRecorder {
public:
    PostRecorder()
    {
        static const bool registered = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = WindowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VekHookTestRecorder";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        m_window = CreateWindowExW(0, L"VekHookTestRecorder", L"recorder", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PostRecorder() { DestroyWindow(m_window); }
    PostRecorder(const PostRecorder&) = delete;
    PostRecorder& operator=(const PostRecorder&) = delete;

    HWND Window() const { return m_window; }
    std::vector<Post> posts;

    size_t Count(UINT message) const
    {
        size_t count = 0;
        for (const Post& post : posts)
            count += post.message == message;
        return count;
    }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<PostRecorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        static const UINT update = RegisterWindowMessageW(L"WM_UPDATE_FOCUS");
        static const UINT debug = RegisterWindowMessageW(L"WM_DEBUG_FOCUS");
        static const UINT perf = RegisterWindowMessageW(L"WM_PERF_FOCUS");
        if (self && (message == update || message == debug || message == perf
                     || (message >= kMarkStep && message <= kMarkKeyUp))) {
            self->posts.push_back({message, wParam, lParam});
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND m_window = nullptr;
};

// A child process that is ended when the test lets go of it.
class ChildProcess {
public:
    ChildProcess(const std::wstring& program, const std::wstring& commandLine)
    {
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        const std::wstring path = ExeFolder() + program;
        if (CreateProcessRetryingLostStart(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                           nullptr, nullptr, &si, &pi)) {
            m_process = pi.hProcess;
            CloseHandle(pi.hThread);
        }
    }
    ~ChildProcess() { End(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_process != nullptr; }
    bool Running() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

    // Pumps this thread's queue while waiting; the exit code, or -1 on timeout.
    int WaitPumping(DWORD timeoutMs)
    {
        if (!m_process)
            return -1;
        if (!PumpUntil([this] { return WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; }, timeoutMs))
            return -1;
        PumpMessages(); // every post of the child is in the queue once the child has ended
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        return static_cast<int>(code);
    }

    void End()
    {
        if (!m_process)
            return;
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 5000);
        }
        CloseHandle(m_process);
        m_process = nullptr;
    }

private:
    HANDLE m_process = nullptr;
};

int RunHelper(HWND notify, const wchar_t* scenario)
{
    ChildProcess helper(L"shellhook_window_helper.exe",
                        L"shellhook_window_helper.exe " + Decimal(notify) + L" " + scenario);
    if (!helper.Started())
        return -2;
    return helper.WaitPumping(kHelperTimeoutMs);
}

// Runs probe helpers until one finds the hook library mapped into it: a hook installed by
// another process has no completion signal of its own.
bool WaitForHook(HWND notify)
{
    DWORD start = GetTickCount();
    do {
        if (RunHelper(notify, L"probe") == kHelperHooked)
            return true;
    } while (GetTickCount() - start < kHookWaitMs);
    return false;
}

// VekStub64 started the way the shell starts the 32-bit stub (the command line is the number
// alone), under a debugger thread that collects the stub's debugger output. The stub never ends
// by itself: it is ended when the test lets go of it.
class DebuggedStub {
public:
    explicit DebuggedStub(const std::wstring& commandLine) : m_commandLine(commandLine)
    {
        m_thread = std::thread([this] { Debug(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_startDone; });
    }
    ~DebuggedStub()
    {
        if (m_process)
            TerminateProcess(m_process, 1);
        m_thread.join();
        if (m_process)
            CloseHandle(m_process);
    }
    DebuggedStub(const DebuggedStub&) = delete;
    DebuggedStub& operator=(const DebuggedStub&) = delete;

    HANDLE Process() const { return m_process; }

    // The debugger output once count texts have arrived, or what arrived before the timeout.
    std::vector<std::string> WaitForOutput(size_t count, DWORD timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_output.size() >= count || m_exited; });
        return m_output;
    }

    // The debugger output once the expected number of texts has arrived, however slowly the
    // stub starts on a loaded machine, and a moment longer, so that an unexpected further text
    // (written right behind the others) shows too.
    std::vector<std::string> OutputOf(size_t expectedCount)
    {
        WaitForOutput(expectedCount, 30000);
        return WaitForOutput(expectedCount + 1, 1000);
    }

private:
    // The debugger of a process is the thread that created it: this one, until the stub ends.
    void Debug()
    {
        std::vector<wchar_t> line(m_commandLine.begin(), m_commandLine.end());
        line.push_back(L'\0');
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        const std::wstring path = ExeFolder() + L"VekStub64.exe";
        const bool created = CreateProcessRetryingLostStart(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                                                            DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &si, &pi);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_process = created ? pi.hProcess : nullptr;
            m_startDone = true;
        }
        m_changed.notify_all();
        if (!created)
            return;
        CloseHandle(pi.hThread);
        for (;;) {
            DEBUG_EVENT event = {};
            if (!WaitForDebugEvent(&event, INFINITE))
                break;
            DWORD status = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile)
                    CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile)
                    CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT:
                Collect(ReadDebugString(event.u.DebugString));
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    status = DBG_EXCEPTION_NOT_HANDLED;
                break;
            default:
                break;
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
                break;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_exited = true;
        }
        m_changed.notify_all();
    }

    std::string ReadDebugString(const OUTPUT_DEBUG_STRING_INFO& info)
    {
        const size_t unit = info.fUnicode ? sizeof(wchar_t) : 1;
        std::vector<char> bytes(static_cast<size_t>(info.nDebugStringLength) * unit + sizeof(wchar_t), 0);
        SIZE_T read = 0;
        ReadProcessMemory(m_process, info.lpDebugStringData, bytes.data(), bytes.size() - sizeof(wchar_t), &read);
        if (!info.fUnicode)
            return std::string(bytes.data());
        const wchar_t* wide = reinterpret_cast<const wchar_t*>(bytes.data());
        char utf8[4096] = {};
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
        return utf8;
    }

    void Collect(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_output.push_back(text);
        }
        m_changed.notify_all();
    }

    const std::wstring m_commandLine;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_startDone = false;
    bool m_exited = false;
    HANDLE m_process = nullptr;
    std::vector<std::string> m_output;
};

// The "WM_UPDATE_FOCUS" posts between the helper's step markers, one text per step (the last
// one after the last marker): M (0, UPDATE_MOVED), N (0, UPDATE_MINIMIZED), D (window,
// UPDATE_DESTROYED), C (window, UPDATE_CREATED), ? anything else. window: the helper's window,
// as its markers name it.
std::vector<std::string> UpdatesBySteps(const std::vector<Post>& posts, HWND* window = nullptr)
{
    const UINT update = RegisterWindowMessageW(L"WM_UPDATE_FOCUS");
    std::vector<std::string> steps(1);
    for (const Post& post : posts) {
        if (post.message == kMarkStep) {
            if (window)
                *window = reinterpret_cast<HWND>(post.lParam);
            steps.emplace_back();
            continue;
        }
        if (post.message != update)
            continue;
        const HWND posted = reinterpret_cast<HWND>(post.wParam);
        char code = '?';
        if (!posted && post.lParam == UPDATE_MOVED)
            code = 'M';
        else if (!posted && post.lParam == UPDATE_MINIMIZED)
            code = 'N';
        else if (posted && post.lParam == UPDATE_DESTROYED)
            code = 'D';
        else if (posted && post.lParam == UPDATE_CREATED)
            code = 'C';
        steps.back() += code;
    }
    return steps;
}

// Every D or C post names the helper's window (the lParam of every marker).
bool UpdatesNameWindow(const std::vector<Post>& posts, HWND window)
{
    const UINT update = RegisterWindowMessageW(L"WM_UPDATE_FOCUS");
    for (const Post& post : posts)
        if (post.message == update && post.wParam && reinterpret_cast<HWND>(post.wParam) != window)
            return false;
    return true;
}

// The stub that installs the hook for the shared recorder: started by the first test that
// needs it, ended after the last test.
struct StubSession {
    PostRecorder recorder;
    DebuggedStub stub{Decimal(recorder.Window())};
    bool hooked = stub.Process() && WaitForHook(recorder.Window());
};

class StubSessionEnvironment : public ::testing::Environment {
public:
    static StubSession& Get()
    {
        if (!s_session)
            s_session = new StubSession;
        s_session->recorder.posts.clear();
        return *s_session;
    }
    void TearDown() override
    {
        delete s_session;
        s_session = nullptr;
    }

private:
    static StubSession* s_session;
};
StubSession* StubSessionEnvironment::s_session = nullptr;
::testing::Environment* const g_stubEnvironment = ::testing::AddGlobalTestEnvironment(new StubSessionEnvironment);

// Steps of the helper's "plain", "appowned", "tool" and "owned" scenarios: created and shown
// (the first showing may send WM_SIZE and WM_MOVE), moved, resized, minimized (moved to the
// minimized place, then sized), restored, destroyed, and after the last marker.
const char* const kTrackedSteps[] = {"M*", "M", "M", "M?N", "M+", "D", ""};

bool MatchesTracked(const std::vector<std::string>& steps)
{
    if (steps.size() != 7)
        return false;
    for (size_t i = 0; i < steps.size(); ++i)
        if (!std::regex_match(steps[i], std::regex(kTrackedSteps[i])))
            return false;
    return true;
}

std::string Show(const std::vector<std::string>& steps)
{
    std::string text;
    for (const std::string& step : steps)
        text += "[" + step + "]";
    return text;
}

TEST(ShellHook, RegisteredMessagesAreTheNamedOnes)
{
    EXPECT_EQ(GetSeamlessMessage(), RegisterWindowMessageW(L"WM_SEAMLESS_FOCUS"));
    EXPECT_EQ(GetUpdateMessage(), RegisterWindowMessageW(L"WM_UPDATE_FOCUS"));
    EXPECT_EQ(GetDebugMessage(), RegisterWindowMessageW(L"WM_DEBUG_FOCUS"));
    EXPECT_EQ(GetPerfMessage(), RegisterWindowMessageW(L"WM_PERF_FOCUS"));
    EXPECT_GE(GetSeamlessMessage(), 0xC000u);
}

// InstallHook in this process: a second call keeps the one hook (each move is reported once,
// not twice) and sends the reports to the last window; UninstallHook ends them.
TEST(ShellHook, SecondInstallKeepsOneHookAndTheLastWindow)
{
    PostRecorder earlier, later;
    ASSERT_EQ(RunHelper(later.Window(), L"probe"), kHelperNotHooked) << "no hook may be left from before";
    EXPECT_EQ(InstallHook(earlier.Window()), 1);
    EXPECT_EQ(InstallHook(later.Window()), 1);
    ASSERT_TRUE(WaitForHook(later.Window()));
    later.posts.clear();
    EXPECT_EQ(RunHelper(later.Window(), L"plain"), kHelperHooked);
    const std::vector<std::string> steps = UpdatesBySteps(later.posts);
    EXPECT_TRUE(MatchesTracked(steps)) << Show(steps);
    EXPECT_EQ(earlier.Count(GetUpdateMessage()), 0u);

    EXPECT_EQ(UninstallHook(), 1);
    later.posts.clear();
    EXPECT_EQ(RunHelper(later.Window(), L"plain"), kHelperNotHooked);
    EXPECT_EQ(later.Count(GetUpdateMessage()), 0u);
    EXPECT_EQ(UninstallHook(), 1) << "a second removal is harmless";
}

// A stub whose command line is not a number installs nothing, says so on the debugger output
// and stays running.
TEST(ShellHook, StubWithoutNumberInstallsNothing)
{
    PostRecorder recorder;
    for (const wchar_t* commandLine : {L"notanumber", L"x12", L"-"}) {
        const std::wstring wide(commandLine);
        SCOPED_TRACE(std::string(wide.begin(), wide.end()));
        DebuggedStub stub(commandLine);
        ASSERT_NE(stub.Process(), nullptr);
        const std::vector<std::string> expected = {"Installing hook: " + std::string(wide.begin(), wide.end()) + "\n",
                                                   "Failed installing 64 bit hook\n"};
        EXPECT_EQ(stub.OutputOf(expected.size()), expected);
        EXPECT_EQ(RunHelper(recorder.Window(), L"probe"), kHelperNotHooked);
        EXPECT_EQ(WaitForSingleObject(stub.Process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the stub must stay";
    }
    EXPECT_EQ(recorder.Count(GetUpdateMessage()), 0u);
}

// The shell's way of starting the stub: the command line is the window's number alone.
TEST(ShellHook, StubWithNumberInstallsTheHook)
{
    StubSession& session = StubSessionEnvironment::Get();
    ASSERT_NE(session.stub.Process(), nullptr);
    const std::wstring number = Decimal(session.recorder.Window());
    const std::vector<std::string> expected = {"Installing hook: " + std::string(number.begin(), number.end()) + "\n"};
    EXPECT_EQ(session.stub.OutputOf(expected.size()), expected);
    EXPECT_TRUE(session.hooked);
    EXPECT_EQ(WaitForSingleObject(session.stub.Process(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Windows that would have a taskbar button are reported when they move, are resized, minimized,
// restored and destroyed; tool windows and owned windows without WS_EX_APPWINDOW never are.
TEST(ShellHook, ReportsTaskbarWindowsOnly)
{
    StubSession& session = StubSessionEnvironment::Get();
    ASSERT_TRUE(session.hooked);
    struct Case {
        const wchar_t* scenario;
        bool reported;
    };
    for (const Case& c : {Case{L"plain", true}, Case{L"appowned", true}, Case{L"tool", false}, Case{L"owned", false}}) {
        SCOPED_TRACE(std::string(c.scenario, c.scenario + wcslen(c.scenario)));
        session.recorder.posts.clear();
        ASSERT_EQ(RunHelper(session.recorder.Window(), c.scenario), kHelperHooked);
        HWND window = nullptr;
        const std::vector<std::string> steps = UpdatesBySteps(session.recorder.posts, &window);
        if (c.reported) {
            EXPECT_TRUE(MatchesTracked(steps)) << Show(steps);
            EXPECT_TRUE(UpdatesNameWindow(session.recorder.posts, window));
        } else {
            EXPECT_EQ(Show(steps), "[][][][][][][]");
        }
    }
}

// "WM_SEAMLESS_FOCUS" sent to a window of another process: the hook in that window's thread
// brings the asked-for window to the front; when it cannot, it sends Escape to the window that
// received the request.
TEST(ShellHook, ActivatesThroughTheForegroundThread)
{
    StubSession& session = StubSessionEnvironment::Get();
    ASSERT_TRUE(session.hooked);
    PostRecorder& recorder = session.recorder;
    ChildProcess helper(L"shellhook_window_helper.exe",
                        L"shellhook_window_helper.exe " + Decimal(recorder.Window()) + L" activate");
    ASSERT_TRUE(helper.Started());
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(kMarkWindows) == 1; }, kHelperTimeoutMs));
    HWND first = nullptr, second = nullptr;
    for (const Post& post : recorder.posts)
        if (post.message == kMarkWindows) {
            first = reinterpret_cast<HWND>(post.wParam);
            second = reinterpret_cast<HWND>(post.lParam);
        }

    // The sender may get its answer before the hook has run (Wine answers first), so the
    // foreground is awaited.
    struct Case {
        HWND receiver;
        HWND target;
    };
    for (const Case& c : {Case{second, first}, Case{first, second}}) {
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(c.receiver, GetSeamlessMessage(), 0, reinterpret_cast<LPARAM>(c.target),
                                        SMTO_NORMAL, 5000, &answer));
        EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == c.target; }, 5000))
            << "foreground " << GetForegroundWindow() << ", asked for " << c.target;
    }
    EXPECT_EQ(recorder.Count(kMarkKeyDown), 0u) << "no Escape after a successful activation";

    // A window that cannot come to the front: one that no longer exists.
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(first, GetSeamlessMessage(), 0, reinterpret_cast<LPARAM>(gone), SMTO_NORMAL,
                                    5000, &answer));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(kMarkKeyUp) >= 1; }, 5000));
    // The failed activation leaves the foreground where it was. A program of another test on the
    // same X display may take the input focus at any moment, and Wine then makes the desktop the
    // foreground: that is not this activation's doing.
    const HWND foreground = GetForegroundWindow();
    EXPECT_TRUE(foreground == second || foreground == GetDesktopWindow())
        << "foreground " << foreground << ", expected " << second;
    std::vector<Post> keys;
    for (const Post& post : recorder.posts)
        if (post.message == kMarkKeyDown || post.message == kMarkKeyUp)
            keys.push_back(post);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].message, kMarkKeyDown);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(keys[0].lParam, 1);
    EXPECT_EQ(keys[1].message, kMarkKeyUp);
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(static_cast<DWORD>(keys[1].lParam), 0xC0000001u);

    PostMessageW(first, WM_CLOSE, 0, 0);
    EXPECT_EQ(helper.WaitPumping(kHelperTimeoutMs), kHelperHooked);
}

// Debug mask 0x300000 in HKLM, read by each process as it maps the library: the tracked list's
// changes arrive as "WM_PERF_FOCUS" and a reported WM_CREATE is followed by the creation
// parameters as "WM_DEBUG_FOCUS". Last: processes that mapped the library meanwhile keep the mask.
TEST(ShellHook, DebugMaskReportsCreateParametersAndTrackedList)
{
    StubSession& session = StubSessionEnvironment::Get();
    ASSERT_TRUE(session.hooked);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillmoor\\VEK-RemoteApp\\Shell\\debugging", 0,
                              nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t mask[] = L"300000";
    ASSERT_EQ(RegSetValueExW(key, L"modules", 0, REG_SZ, reinterpret_cast<const BYTE*>(mask), sizeof mask),
              ERROR_SUCCESS);
    struct RemoveMask {
        HKEY key;
        ~RemoveMask()
        {
            RegDeleteValueW(key, L"modules");
            RegCloseKey(key);
        }
    } removeMask{key};

    PostRecorder& recorder = session.recorder;
    ASSERT_EQ(RunHelper(recorder.Window(), L"synthcreate"), kHelperHooked);
    const UINT update = GetUpdateMessage(), debug = GetDebugMessage(), perf = GetPerfMessage();
    HWND window = nullptr;
    const std::vector<std::string> steps = UpdatesBySteps(recorder.posts, &window);
    // Created and shown while owned (not reported), WM_CREATE once unowned, destroyed, after.
    EXPECT_EQ(Show(steps), "[][C][D][]");

    const std::vector<Post>& posts = recorder.posts;
    auto find = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        for (size_t i = 0; i < posts.size(); ++i)
            if (posts[i].message == message && posts[i].wParam == wParam && posts[i].lParam == lParam)
                return i;
        return posts.size();
    };
    const WPARAM w = reinterpret_cast<WPARAM>(window);
    // Tracked, then reported as created, then the CREATESTRUCT fields in their fixed order.
    const size_t created = find(update, w, UPDATE_CREATED);
    ASSERT_LT(created, posts.size());
    ASSERT_GT(created, 0u);
    EXPECT_EQ(posts[created - 1].message, perf);
    EXPECT_EQ(posts[created - 1].wParam, w);
    EXPECT_EQ(posts[created - 1].lParam, 0);
    // hInstance (the helper's own, only known to be set), hMenu, hwndParent, cy, cx, y, x,
    // style, dwExStyle, and a closing 0.
    const LPARAM fields[] = {0, static_cast<LPARAM>(kSynthMenu), 0, kSynthCy, kSynthCx, kSynthY, kSynthX,
                             kSynthStyle, kSynthExStyle, 0};
    ASSERT_LE(created + 1 + 10, posts.size());
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_EQ(posts[created + 1 + i].message, debug);
        EXPECT_EQ(posts[created + 1 + i].wParam, 1u);
        if (i == 0)
            EXPECT_NE(posts[created + 1].lParam, 0);
        else
            EXPECT_EQ(posts[created + 1 + i].lParam, fields[i]);
    }
    // Untracked just before it is reported as destroyed.
    const size_t destroyed = find(update, w, UPDATE_DESTROYED);
    ASSERT_LT(destroyed, posts.size());
    EXPECT_EQ(posts[destroyed - 1].message, perf);
    EXPECT_EQ(posts[destroyed - 1].wParam, w);
    EXPECT_EQ(posts[destroyed - 1].lParam, 1);
    // Every message the helper's windows handled was copied, WM_CREATE's pair included.
    EXPECT_LT(find(debug, WM_CREATE, 0), created);
    EXPECT_GT(recorder.Count(debug), 20u);
}

} // namespace
