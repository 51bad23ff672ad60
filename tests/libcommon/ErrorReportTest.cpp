// Error reports with real windows: a watcher thread finds the "DEBUG ASSERTION" window (or the
// "Program Error" box), reads it and answers it the way a user would, while the reporting thread
// waits inside ReportError.

#include <libcommon/AssertWindow.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ErrorTable.h>
#include <libcommon/String.h>

#include <WaitUntil.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A report window shows once its stack list is built: dbghelp loads the symbols of every module
// anew for each report, one report at a time, which under Wine on a busy machine has taken over
// 30 s for the first report alone.
constexpr DWORD kFindTimeoutMs = 120000;

std::wstring Widen(const String &text)
{
    int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(count > 0 ? count - 1 : 0, L'\0');
    if (count > 1)
        MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, &wide[0], count);
    return wide;
}

std::wstring TextOf(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct WindowQuery {
    const wchar_t *className;
    const wchar_t *title;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM param)
{
    auto *q = reinterpret_cast<WindowQuery *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == q->className &&
        TextOf(window) == q->title)
        q->found.push_back(window);
    return TRUE;
}

// Visible top-level windows of this process with the class and title.
std::vector<HWND> OwnWindows(const wchar_t *className, const wchar_t *title)
{
    WindowQuery query{className, title, {}};
    EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

std::vector<HWND> WaitForOwnWindows(const wchar_t *className, const wchar_t *title, size_t count)
{
    std::vector<HWND> found;
    WaitUntil([&] {
        found = OwnWindows(className, title);
        return found.size() >= count;
    }, kFindTimeoutMs, 20);
    return found;
}

HWND ChildByClassAndText(HWND parent, const wchar_t *className, const wchar_t *text)
{
    return FindWindowExW(parent, nullptr, className, text);
}

std::vector<std::wstring> ListLines(HWND list)
{
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
        std::wstring line(length > 0 ? length : 0, L'\0');
        if (length > 0)
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&line[0]));
        lines.push_back(line);
    }
    return lines;
}

RECT ChildRect(HWND parent, HWND child)
{
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

enum class Answer { Continue, Debug, Close, Quit };

// What the watcher saw of one "DEBUG ASSERTION" window.
struct Seen {
    bool found = false;
    HWND window = nullptr;
    std::wstring text;
    std::vector<std::wstring> stack;
    LONG exStyle = 0;
    RECT rect = {};
    RECT client = {};
    RECT continueRect = {}, debugRect = {}, listRect = {}, textRect = {};
    bool haveButtons = false;
};

Seen Inspect(HWND window)
{
    Seen seen;
    seen.found = true;
    seen.window = window;
    seen.exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    GetWindowRect(window, &seen.rect);
    GetClientRect(window, &seen.client);
    HWND text = GetDlgItem(window, kAssertTextId);
    HWND list = ChildByClassAndText(window, L"ListBox", nullptr);
    HWND continueButton = ChildByClassAndText(window, L"Button", L"Continue");
    HWND debugButton = ChildByClassAndText(window, L"Button", L"Debug");
    seen.haveButtons = continueButton && debugButton;
    seen.text = TextOf(text);
    seen.stack = ListLines(list);
    seen.continueRect = ChildRect(window, continueButton);
    seen.debugRect = ChildRect(window, debugButton);
    seen.listRect = ChildRect(window, list);
    seen.textRect = ChildRect(window, text);
    return seen;
}

void Give(HWND window, Answer answer, DWORD reportingThread)
{
    switch (answer) {
    case Answer::Continue:
        PostMessageW(ChildByClassAndText(window, L"Button", L"Continue"), BM_CLICK, 0, 0);
        break;
    case Answer::Debug:
        PostMessageW(ChildByClassAndText(window, L"Button", L"Debug"), BM_CLICK, 0, 0);
        break;
    case Answer::Close:
        PostMessageW(window, WM_CLOSE, 0, 0);
        break;
    case Answer::Quit:
        PostThreadMessageW(reportingThread, WM_QUIT, 42, 0);
        break;
    }
}

// Runs report on this thread while a watcher reads and answers the window. A watcher that finds
// nothing ends the wait with WM_QUIT so that a failure cannot hang the test.
Seen ReportAndAnswer(const std::function<int()> &report, Answer answer, int &result)
{
    Seen seen;
    const DWORD self = GetCurrentThreadId();
    std::thread watcher([&] {
        std::vector<HWND> windows = WaitForOwnWindows(L"ASSERTWin", L"DEBUG ASSERTION", 1);
        if (windows.empty()) {
            PostThreadMessageW(self, WM_QUIT, 0, 0);
            return;
        }
        seen = Inspect(windows[0]);
        Give(windows[0], answer, self);
    });
    result = report();
    watcher.join();
    return seen;
}

bool HasLineWith(const std::vector<std::wstring> &lines, const wchar_t *part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring &line) { return line.find(part) != std::wstring::npos; });
}

// A frame with a name of its own, so the walk can be seen to pass through the reporting code.
__attribute__((noinline)) int ReportFromNamedFrame(const String &key, std::initializer_list<String> args)
{
    int result = ReportError(key, args);
    asm volatile("" ::: "memory"); // keeps this frame from becoming a tail call
    return result;
}

// ---------------------------------------------------------------------------------------------

struct ComposeCase {
    const char *text;
    std::vector<const char *> args;
    const char *expected;
};

TEST(ErrorTable, ComposesPlaceholdersAndEscapes)
{
    const ComposeCase cases[] = {
        {"a%1b", {"X"}, "aXb"},
        {"%2 before %1", {"one", "two"}, "two before one"},
        {"%1%2%3%4%5%6%7%8%9", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "123456789"},
        {"[%0]", {"a"}, "[]"},                    // %0 names no argument
        {"[%3]", {"a", "b"}, "[]"},               // above the count: nothing
        {"100%%", {"a"}, "100%"},
        {"%%1", {"a"}, "%1"},
        {"a%xb%", {"a"}, "a%xb%"},                // '%' before anything else is copied
        {"a\\\\b", {"x"}, "a\\b"},                // two backslashes give one
        {"a\\nb", {"x"}, "a\nb"},                 // backslash n gives a line break
        {"a\\qb\\", {"x"}, "ab"},                 // other escapes (and a last backslash) vanish
        {"line\none", {"x"}, "line\none"},        // a real line break is kept
        {"%1", {"C:\\%2\\n"}, "C:\\%2\\n"},       // arguments are inserted as they are
        {"%1 and %1", {"twice"}, "twice and twice"},
    };
    for (const ComposeCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<String> args(c.args.begin(), c.args.end());
        String composed = ComposeErrorText(c.text, static_cast<unsigned>(args.size()), args.data());
        EXPECT_STREQ(composed.c_str(), c.expected);
    }
    // Without arguments the text is shown as it stands, escapes and placeholders included.
    EXPECT_STREQ(ComposeErrorText("%1 \\n %% \\\\", 0, nullptr).c_str(), "%1 \\n %% \\\\");
}

TEST(ErrorTable, UnknownKeyText)
{
    const String args[] = {"a", "b"};
    EXPECT_STREQ(UnknownErrorText("X", 2, args).c_str(),
                 "There was an unknown error with ID: X\nVar: a\nVar: b\n");
    EXPECT_STREQ(UnknownErrorText("Y", 0, nullptr).c_str(), "There was an unknown error with ID: Y\n");
}

struct ReportCase {
    const char *key;
    std::vector<String> args;
    String expected;
};

TEST(ErrorReport, WindowShowsComposedTextAndStackAndContinueReturns)
{
    const String accessDenied = SystemErrorText(5);
    ASSERT_FALSE(accessDenied.IsEmpty());
    const String pipeBusy = SystemErrorText(231);
    const ReportCase cases[] = {
        {"Registry.Open",
         {"Software\\A", accessDenied, "5"},
         String("The registry key Software\\A could not be opened.\nError was: (5) ") + accessDenied},
        {"VirtualChannel.AlreadyInit", {}, "The virtual channel client has already been initialised!"},
        {"Pipe.OpenBusy",
         {"\\\\.\\pipe\\vek", pipeBusy, "231", "20"},
         String("The named pipe \\\\.\\pipe\\vek was busy for over 20 seconds, and could not be "
                "opened.\nError was: (231) ") + pipeBusy},
        {"Pipe.Read", {"text", "7"}, "A named pipe could not read data.\nError was: (7) text"},
        {"Connection.Alloc", {"SocketClient", "ignored"}, "The SocketClient connection could not be allocated."},
    };
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.key);
        int result = 0;
        Seen seen = ReportAndAnswer(
            [&] {
                return ReportError(c.key, static_cast<unsigned>(c.args.size()), c.args.data());
            },
            Answer::Continue, result);
        ASSERT_TRUE(seen.found) << "no DEBUG ASSERTION window";
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(IsWindow(seen.window)) << "the answered window is destroyed";
        EXPECT_EQ(seen.text, Widen(c.expected));
        EXPECT_TRUE(seen.haveButtons);
        EXPECT_TRUE(seen.exStyle & WS_EX_TOOLWINDOW);
        // 500 x 300, centred on the work area, children laid out for the client size.
        EXPECT_EQ(seen.rect.right - seen.rect.left, 500);
        EXPECT_EQ(seen.rect.bottom - seen.rect.top, 300);
        EXPECT_EQ(seen.rect.left, work.left + (work.right - work.left - 500) / 2);
        EXPECT_EQ(seen.rect.top, work.top + (work.bottom - work.top - 300) / 2);
        const int w = seen.client.right, h = seen.client.bottom;
        EXPECT_EQ(seen.continueRect.left, w / 2 - 70);
        EXPECT_EQ(seen.continueRect.top, h - 25);
        EXPECT_EQ(seen.continueRect.right - seen.continueRect.left, 64);
        EXPECT_EQ(seen.debugRect.left, w / 2 + 6);
        EXPECT_EQ(seen.listRect.left, 8);
        EXPECT_EQ(seen.listRect.top, 70);
        EXPECT_EQ(seen.listRect.right - seen.listRect.left, w - 16);
        EXPECT_EQ(seen.listRect.bottom - seen.listRect.top, h - 101);
        EXPECT_EQ(seen.textRect.left, 8);
        EXPECT_EQ(seen.textRect.bottom - seen.textRect.top, 54);
        EXPECT_FALSE(seen.stack.empty());
    }
}

// The index of the first frame line whose address lies in [function, function + size), or -1.
// Frame lines begin with the frame's address in 16 hexadecimal digits.
int FrameIndexIn(const std::vector<std::wstring> &lines, const void *function, uintptr_t size)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(function);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::wstring &line = lines[i];
        if (line.size() < 17 || line[16] != L' ' || line.find_first_not_of(L"0123456789abcdef") != 16)
            continue;
        const uintptr_t address = static_cast<uintptr_t>(wcstoull(line.c_str(), nullptr, 16));
        if (address > begin && address < begin + size)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(ErrorReport, StackListShowsTheReportingFrames)
{
    int result = 0;
    Seen seen = ReportAndAnswer([] { return ReportFromNamedFrame("Pipe.Create", {"\\\\.\\pipe\\s"}); },
                                Answer::Continue, result);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.text, L"The named pipe \\\\.\\pipe\\s could not be created.");
    for (const std::wstring &line : seen.stack)
        EXPECT_EQ(line.find(L'\n'), std::wstring::npos) << "list lines carry no line break";

    // The walk passes through ReportError and, further out, through its caller. Return addresses
    // are found by range, which needs no symbols; this file is built with debug information Wine's
    // dbghelp reads, so the caller's frame also carries its name.
    using ReportFn = int (*)(const String &, unsigned, const String *);
    const int reportFrame = FrameIndexIn(seen.stack, reinterpret_cast<const void *>(
                                             static_cast<ReportFn>(ReportError)), 0x1000);
    const int callerFrame = FrameIndexIn(seen.stack, reinterpret_cast<const void *>(&ReportFromNamedFrame), 0x100);
    EXPECT_GE(reportFrame, 0);
    EXPECT_GT(callerFrame, reportFrame);
    if (callerFrame >= 0) {
        EXPECT_NE(seen.stack[callerFrame].find(L"!ReportFromNamedFrame"), std::wstring::npos);
    }
    EXPECT_TRUE(HasLineWith(seen.stack, L"SymInit: "));

    if (testing::Test::HasFailure()) {
        std::wstring all;
        for (const std::wstring &line : seen.stack)
            all += line + L"\n";
        ADD_FAILURE() << "stack lines:\n" << std::string(all.begin(), all.end());
    }
}

// Every way a report can end returns 1 and leaves no window; a WM_QUIT that ended it is still
// there for the thread's own loop afterwards; Debug without a debugger does not end the process.
TEST(ErrorReport, EveryAnswerEndsTheWait)
{
    ASSERT_FALSE(IsDebuggerPresent());
    const struct {
        Answer answer;
        const char *name;
    } cases[] = {{Answer::Continue, "Continue"}, {Answer::Debug, "Debug"},
                 {Answer::Close, "Close"}, {Answer::Quit, "WM_QUIT"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        Seen seen = ReportAndAnswer([] { return ReportError("VirtualChannel.Send"); }, c.answer, result);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(IsWindow(seen.window));
        MSG msg;
        const bool quit = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        EXPECT_EQ(quit, c.answer == Answer::Quit);
        if (quit) {
            EXPECT_EQ(msg.wParam, 42u);
        }
    }
}

TEST(ErrorReport, TwoThreadsReportAtOnceEachWithItsOwnWindow)
{
    std::atomic<int> results{0};
    std::atomic<DWORD> threadIds[2] = {{0}, {0}};
    auto reporter = [&](int index, const char *pipe) {
        threadIds[index] = GetCurrentThreadId();
        results += ReportError("Pipe.Thread", {pipe});
    };
    std::thread first(reporter, 0, "one");
    std::thread second(reporter, 1, "two");
    std::vector<HWND> windows = WaitForOwnWindows(L"ASSERTWin", L"DEBUG ASSERTION", 2);
    std::vector<std::wstring> texts;
    for (HWND window : windows)
        texts.push_back(TextOf(GetDlgItem(window, kAssertTextId)));
    std::sort(texts.begin(), texts.end());
    for (HWND window : windows)
        PostMessageW(ChildByClassAndText(window, L"Button", L"Continue"), BM_CLICK, 0, 0);
    if (windows.size() < 2) {
        // Do not leave a reporter waiting for ever.
        for (const auto &id : threadIds)
            PostThreadMessageW(id.load(), WM_QUIT, 0, 0);
    }
    first.join();
    second.join();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(results.load(), 2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], L"A read thread could not be created for pipe one");
    EXPECT_EQ(texts[1], L"A read thread could not be created for pipe two");
}

TEST(ErrorReport, UnknownKeyShowsProgramErrorBox)
{
    std::wstring boxText;
    bool found = false;
    const DWORD self = GetCurrentThreadId();
    std::thread watcher([&] {
        std::vector<HWND> boxes = WaitForOwnWindows(L"#32770", L"Program Error", 1);
        if (boxes.empty()) {
            PostThreadMessageW(self, WM_QUIT, 0, 0);
            return;
        }
        found = true;
        // The message is the box's longest static text (the icon's static has none).
        for (HWND child = FindWindowExW(boxes[0], nullptr, L"Static", nullptr); child;
             child = FindWindowExW(boxes[0], child, L"Static", nullptr)) {
            std::wstring text = TextOf(child);
            if (text.size() > boxText.size())
                boxText = text;
        }
        HWND ok = FindWindowExW(boxes[0], nullptr, L"Button", L"OK");
        if (ok)
            PostMessageW(ok, BM_CLICK, 0, 0);
        else
            PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    });
    const int result = ReportError("No.Such.Key", {"a", "b"});
    watcher.join();
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    ASSERT_TRUE(found) << "no Program Error box";
    EXPECT_EQ(result, 1);
    // Three lines; a box may drop the trailing line break when it lays out the text.
    std::wstring expected = L"There was an unknown error with ID: No.Such.Key\nVar: a\nVar: b\n";
    if (!boxText.empty() && boxText.back() != L'\n')
        expected.pop_back();
    EXPECT_EQ(boxText, expected);
    EXPECT_TRUE(OwnWindows(L"ASSERTWin", L"DEBUG ASSERTION").empty());
}

} // namespace
