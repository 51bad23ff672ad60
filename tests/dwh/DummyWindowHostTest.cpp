// VekDwh.exe in a process of its own against a fake controller window in the test process, as the
// plug-in's session window meets it: handshake, dummy windows made and destroyed, show states,
// taskbar actions reported back, bad command lines and the watchdog.

#include "HostProcess.h"

#include <libcommon/DummyWindowProtocol.h>
#include <SteadyClock.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kAnswerTimeoutMs = 5000;

// Changes the window's size (it cannot shrink below its minimum tracking size, so it grows): the
// host's thread gets a WM_SIZE for it.
void Resize(HWND window)
{
    RECT r = {};
    GetWindowRect(window, &r);
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left + 10, r.bottom - r.top + 10,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the host has put on the screen for one dummy window.
struct WindowFacts {
    std::wstring className;
    DWORD processId;
    LONG style;
    LONG exStyle;
    HWND owner;
    HWND parent;
    bool visible;
    RECT rect;
};

WindowFacts FactsOf(HWND window)
{
    WindowFacts f = {};
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    f.className = name;
    GetWindowThreadProcessId(window, &f.processId);
    f.style = GetWindowLongW(window, GWL_STYLE);
    f.exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    f.owner = GetWindow(window, GW_OWNER);
    f.parent = GetAncestor(window, GA_PARENT);
    f.visible = IsWindowVisible(window) != FALSE;
    GetWindowRect(window, &f.rect);
    return f;
}

class DummyWindowHostTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Started()) << "VekDwh did not announce itself"; }
    HostSession session;
    FakeController& controller = session.Controller();
};

TEST_F(DummyWindowHostTest, AnnouncesItsMainThreadAndProcess)
{
    // HostSession checked VEK_INIT2's process id; VEK_INIT's thread must be a thread of it.
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, session.HostThreadId());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetProcessIdOfThread(thread), session.Host().Id());
    CloseHandle(thread);
    // The watchdog pings right away and then every 1.5 s.
    EXPECT_TRUE(WaitUntil([&] { return controller.PingCount() >= 2; }, 4000));
}

// Each id gets its own window; the answer carries the id's low 16 bits.
TEST_F(DummyWindowHostTest, NewMakesALayeredCaptionedOwnerlessTopLevelWindowPerId)
{
    const int32_t ids[] = {0, 1, 65535, 70000};
    HWND windows[4] = {};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(ids[i]);
        windows[i] = session.NewDummy(ids[i]); // waits for (id AND 0xFFFF) << 16 | 1
        ASSERT_NE(windows[i], nullptr);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(windows[i], windows[j]);

        const WindowFacts f = FactsOf(windows[i]);
        EXPECT_EQ(f.className, L"VEKWINDummyTaskbarWindow");
        EXPECT_EQ(f.processId, session.Host().Id());
        EXPECT_EQ(f.style & WS_CAPTION, WS_CAPTION);
        EXPECT_EQ(f.style & (WS_CHILD | WS_POPUP), 0);
        EXPECT_EQ(f.exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT), WS_EX_LAYERED | WS_EX_TRANSPARENT);
        EXPECT_EQ(f.exStyle & WS_EX_TOOLWINDOW, 0); // a tool window would get no taskbar button
        EXPECT_EQ(f.owner, nullptr);
        EXPECT_EQ(f.parent, GetDesktopWindow());
        EXPECT_TRUE(f.visible);
        // Asked for 1 x 1 at (-100000, -100000); the system keeps a captioned window at least
        // its minimum tracking size and may clamp the position, but it stays off every screen.
        EXPECT_LE(f.rect.right, GetSystemMetrics(SM_XVIRTUALSCREEN));
        EXPECT_LE(f.rect.bottom, GetSystemMetrics(SM_YVIRTUALSCREEN));
        EXPECT_LE(f.rect.right - f.rect.left, std::max(1, GetSystemMetrics(SM_CXMINTRACK)));
        EXPECT_LE(f.rect.bottom - f.rect.top, std::max(1, GetSystemMetrics(SM_CYMINTRACK)));
    }
    EXPECT_EQ(controller.Pending(VEK_DW_NEW), 0u) << "one answer per request";
}

TEST_F(DummyWindowHostTest, DeleteDestroysOnlyTheWindowOfThatId)
{
    HWND first = session.NewDummy(1);
    HWND second = session.NewDummy(2);
    ASSERT_TRUE(first && second);

    session.DeleteDummy(77); // never created: nothing happens
    ASSERT_TRUE(session.Sync());
    EXPECT_TRUE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
    EXPECT_TRUE(session.Host().IsRunning());

    session.DeleteDummy(1);
    ASSERT_TRUE(session.Sync());
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));

    session.DeleteDummy(1); // already gone
    ASSERT_TRUE(session.Sync());
    EXPECT_TRUE(IsWindow(second));
    EXPECT_TRUE(session.Host().IsRunning());
}

// VEK_DW_SHOWSTATE as the plug-in sends it. A visibility change (bit 4) shows the window at once
// and completes at the window's next WM_SIZE: a hide then hides it; a show (bit 8) gives the
// foreground to the controller and reports VEK_DW_TASKBAR.
TEST_F(DummyWindowHostTest, ShowStateBits)
{
    struct Case {
        const char* name;
        int setupBits;       // sent first (-1: none)
        uint32_t bits;
        bool visibleAtOnce;  // right after the bits
        bool iconicAtOnce;
        bool resize;         // then a WM_SIZE caused from outside
        bool visibleAtEnd;
        bool iconicAtEnd;
        bool taskbarReport;
    };
    const Case cases[] = {
        {"3 shows and minimizes", -1, 3, true, true, false, true, true, false},
        {"1 shows and restores", 3, 1, true, false, false, true, false, false},
        {"0 hides", -1, 0, false, false, false, false, false, false},
        {"0xC shows, reports at next WM_SIZE", 0, 0xC, true, false, true, true, false, true},
        // The show is dropped at the minimize: a minimized window's button is not the active one.
        {"0xF shows and minimizes, no report", 0, 0xF, true, true, false, true, true, false},
        {"4 shows, hides at next WM_SIZE", -1, 4, true, false, true, false, false, false},
        {"7 hides once minimized", -1, 7, false, true, false, false, true, false},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        HWND window = session.NewDummy(id);
        ASSERT_NE(window, nullptr);
        if (c.setupBits >= 0) {
            EXPECT_EQ(SendMessageW(window, controller.Message(), VEK_DW_SHOWSTATE, c.setupBits), 0);
            ASSERT_TRUE(session.Sync());
        }
        controller.Clear();

        EXPECT_EQ(SendMessageW(window, controller.Message(), VEK_DW_SHOWSTATE, c.bits), 0);
        ASSERT_TRUE(session.Sync()); // the host's ShowWindowAsync calls have run
        if (!c.resize) {
            // A WM_SIZE from the minimize may complete the change a moment later.
            WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == c.visibleAtEnd; }, 2000);
        }
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.resize ? c.visibleAtOnce : c.visibleAtEnd);
        EXPECT_EQ(IsIconic(window) != FALSE, c.iconicAtOnce);

        if (c.resize) {
            EXPECT_EQ(controller.Pending(VEK_DW_TASKBAR), 0u) << "reported before its WM_SIZE";
            Resize(window);
            ASSERT_TRUE(session.Sync());
            WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == c.visibleAtEnd; }, 2000);
            EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visibleAtEnd);
            EXPECT_EQ(IsIconic(window) != FALSE, c.iconicAtEnd);
        }

        ControllerMessage report = {};
        EXPECT_EQ(controller.WaitFor(VEK_DW_TASKBAR, static_cast<uint16_t>(id), c.taskbarReport ? kAnswerTimeoutMs : 300,
                                     &report),
                  c.taskbarReport);
        if (c.taskbarReport) {
            EXPECT_EQ(report.lParam, 0);
        }
    }
}

// The slot for a pending visibility change is one for the whole host: a later window takes it.
TEST_F(DummyWindowHostTest, LaterShowStateTakesTheDelayedSlot)
{
    HWND first = session.NewDummy(201);
    HWND second = session.NewDummy(202);
    ASSERT_TRUE(first && second);
    SendMessageW(first, controller.Message(), VEK_DW_SHOWSTATE, 4);  // hide first at its WM_SIZE
    SendMessageW(second, controller.Message(), VEK_DW_SHOWSTATE, 4); // ... now second instead
    ASSERT_TRUE(session.Sync());
    Resize(first);
    Resize(second);
    ASSERT_TRUE(session.Sync());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(second); }, 2000));
    EXPECT_TRUE(IsWindowVisible(first));
}

// A pending show completes at a WM_SIZE that leaves the window on screen, never at a minimize.
// A window hidden and shown again keeps its size, so its show gets no WM_SIZE of its own and may
// wait for the window's next minimize; carried out there, it would hand the foreground to the
// controller and make the minimized window's button the active one. A pending hide is still
// carried out at a minimize, and show states without visibility bits leave either alone.
TEST_F(DummyWindowHostTest, PendingShowRunsAtASizeChangeButNotAtAMinimize)
{
    enum Action { kShowState, kResize, kTaskbarMinimize };
    struct Step {
        bool other; // to a second dummy window instead of the one under test
        Action action;
        uint32_t bits; // kShowState
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // the last one runs while a window of the test has the foreground
        bool visibleAtEnd;
        bool iconicAtEnd;
        bool taskbarReport;          // VEK_DW_TASKBAR for the window at any step
        bool foregroundToController; // after the last step
    };
    const Case cases[] = {
        {"0, 0xC, then 3: the show is dropped at the minimize",
         {{false, kShowState, 0}, {false, kShowState, 0xC}, {false, kShowState, 3}}, true, true, false, false},
        {"0, 0xC, then the taskbar's minimize: the show is dropped",
         {{false, kShowState, 0}, {false, kShowState, 0xC}, {false, kTaskbarMinimize, 0}}, true, true, false, false},
        {"0, 0xC, 3, 1, then a WM_SIZE: a dropped show stays dropped",
         {{false, kShowState, 0}, {false, kShowState, 0xC}, {false, kShowState, 3}, {false, kShowState, 1},
          {false, kResize, 0}},
         true, false, false, false},
        {"0, 0xC, then a WM_SIZE on screen: the show runs",
         {{false, kShowState, 0}, {false, kShowState, 0xC}, {false, kResize, 0}}, true, false, true, true},
        {"0, 0xC, another window minimized, then a WM_SIZE: the show outlives the other's minimize",
         {{false, kShowState, 0}, {false, kShowState, 0xC}, {true, kShowState, 3}, {false, kResize, 0}}, true,
         false, true, true},
        {"7, then 0xD: a show with a restore runs at the restore",
         {{false, kShowState, 7}, {false, kShowState, 0xD}}, true, false, true, true},
        {"4, then 3: the pending hide is carried out at the minimize",
         {{false, kShowState, 4}, {false, kShowState, 3}}, false, true, false, false},
    };

    // Holds the foreground during each case's last step. Never shown, like the controller's
    // window: the foreground needs no window on screen.
    HWND bystander = CreateWindowExW(0, L"STATIC", L"Bystander", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                     nullptr, nullptr);
    ASSERT_NE(bystander, nullptr);
    int32_t id = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t windowId = ++id;
        const int32_t otherId = ++id;
        HWND window = session.NewDummy(windowId);
        ASSERT_NE(window, nullptr);
        // Only when a case uses it: a visible second window would be activated when the window
        // under test is minimized, and its activation hands the foreground to the controller.
        HWND other = nullptr;
        for (const Step& step : c.steps)
            if (step.other && !other)
                other = session.NewDummy(otherId);
        ASSERT_TRUE(session.Sync());
        // Each new window's activation hands the foreground to the controller once the
        // controller's thread has taken it; the last step starts from there, with nothing left
        // under way that could take the foreground from the bystander.
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == controller.Window(); }, kAnswerTimeoutMs))
            << "the new windows' activation did not settle with the controller in the foreground";
        controller.Clear();

        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            HWND target = step.other ? other : window;
            ASSERT_NE(target, nullptr);
            if (i + 1 == c.steps.size()) {
                // Activation notices this thread got while the foreground was elsewhere are
                // handled first, so that a stale one cannot take the foreground from the
                // bystander below.
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageW(&msg);
                SetForegroundWindow(bystander);
                ASSERT_EQ(GetForegroundWindow(), bystander);
            }
            // Each step has been carried out when its call returns: the host handles a show
            // state inside SendMessageW, and Wine carries out its ShowWindowAsync calls on its
            // own windows at once; SetWindowPos on another thread's window waits for that thread.
            switch (step.action) {
            case kShowState:
                EXPECT_EQ(SendMessageW(target, controller.Message(), VEK_DW_SHOWSTATE, step.bits), 0);
                break;
            case kResize:
                Resize(target);
                break;
            case kTaskbarMinimize:
                EXPECT_EQ(SendMessageW(target, controller.Message(), VEK_DW_SYSCOMMAND, 1), 0);
                break;
            }
        }
        // A message sent to the host's thread is answered once it has done all that the last
        // step set off there; the report and the foreground are looked at only after that, and a
        // report or a hand-over that must not come gets 300 ms more to show up. (No Sync here:
        // its window's activation would hand the foreground to the controller.)
        SendMessageW(window, WM_NULL, 0, 0);
        EXPECT_EQ(controller.WaitFor(VEK_DW_TASKBAR, static_cast<uint16_t>(windowId),
                                     c.taskbarReport ? kAnswerTimeoutMs : 300),
                  c.taskbarReport);
        if (c.foregroundToController)
            EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == controller.Window(); }, 2000));
        else
            EXPECT_EQ(GetForegroundWindow(), bystander) << "the foreground went to the controller";

        ASSERT_TRUE(session.Sync());
        WaitUntil([&] { return (IsWindowVisible(window) != FALSE) == c.visibleAtEnd; }, 2000);
        EXPECT_EQ(IsWindowVisible(window) != FALSE, c.visibleAtEnd);
        EXPECT_EQ(IsIconic(window) != FALSE, c.iconicAtEnd);
        EXPECT_EQ(controller.Pending(VEK_DW_TASKBAR), 0u) << "reported more than once, or for the other window";

        session.DeleteDummy(windowId);
        if (other)
            session.DeleteDummy(otherId);
        ASSERT_TRUE(session.Sync());
    }
    DestroyWindow(bystander);
}

TEST_F(DummyWindowHostTest, SysCommandToADummyWindowMinimizesAndRestores)
{
    struct Case {
        LPARAM lParam;
        bool iconic;
    };
    const Case cases[] = {{1, true}, {0, false}, {5, true}, {0, false}};
    HWND window = session.NewDummy(300);
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lParam);
        EXPECT_EQ(SendMessageW(window, controller.Message(), VEK_DW_SYSCOMMAND, c.lParam), 0);
        EXPECT_TRUE(WaitUntil([&] { return (IsIconic(window) != FALSE) == c.iconic; }, 2000));
    }
}

// The taskbar's actions on a dummy window reach the controller as (id << 16) | code.
TEST_F(DummyWindowHostTest, CloseReportsAndKeepsTheWindow)
{
    HWND window = session.NewDummy(0x12345); // travels as 0x2345
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    ControllerMessage m = {};
    ASSERT_TRUE(controller.WaitFor(VEK_DW_CLOSE, 0x2345, kAnswerTimeoutMs, &m));
    EXPECT_EQ(m.lParam, 0);
    ASSERT_TRUE(session.Sync());
    EXPECT_TRUE(IsWindow(window)) << "only VEK_DW_DEL destroys a dummy window";
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(DummyWindowHostTest, SystemMenuRequestReportsThePointSigned)
{
    struct Case {
        int x, y;
    };
    const Case cases[] = {{640, 1000}, {-200, 300}, {-1920, -1080}, {100, -5}};
    HWND window = session.NewDummy(400);
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // 0x313: the message the taskbar sends for a button's context menu; answered 1 so that
        // no local menu appears.
        EXPECT_EQ(SendMessageW(window, 0x313, 0, MAKELPARAM(c.x, c.y)), 1);
        ControllerMessage m = {};
        ASSERT_TRUE(controller.WaitFor(VEK_DW_MENU, 400, kAnswerTimeoutMs, &m));
        const DummyMenuPoint p = DecodeMenuPoint(m.lParam);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

// SC_RESTORE (a click on the button): reported as 1 (minimize) for a normal window and 0
// (restore) for a minimized one, and then carried out by the window itself.
TEST_F(DummyWindowHostTest, RestoreCommandReportsMinimizeOrRestore)
{
    HWND window = session.NewDummy(500);
    ASSERT_NE(window, nullptr);

    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ControllerMessage m = {};
    ASSERT_TRUE(controller.WaitFor(VEK_DW_SYSCOMMAND, 500, kAnswerTimeoutMs, &m));
    EXPECT_EQ(m.lParam, kSysCommandMinimize);

    SendMessageW(window, controller.Message(), VEK_DW_SYSCOMMAND, 1);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(window) != FALSE; }, 2000));
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ASSERT_TRUE(controller.WaitFor(VEK_DW_SYSCOMMAND, 500, kAnswerTimeoutMs, &m));
    EXPECT_EQ(m.lParam, kSysCommandRestore);
    EXPECT_TRUE(WaitUntil([&] { return !IsIconic(window); }, 2000));

    // The low four bits belong to the system (2: the command came from a double click).
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE | 2, 0);
    ASSERT_TRUE(controller.WaitFor(VEK_DW_SYSCOMMAND, 500, kAnswerTimeoutMs, &m));
    EXPECT_EQ(m.lParam, kSysCommandMinimize);

    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0); // other commands are not reported
    ASSERT_TRUE(session.Sync());
    EXPECT_EQ(controller.Pending(VEK_DW_SYSCOMMAND), 0u);
}

// The message loop ends only on a WM_QUIT, which nothing in the system posts; its wParam is then
// the exit code.
TEST_F(DummyWindowHostTest, QuitMessageEndsTheHostWithItsWParam)
{
    ASSERT_NE(session.NewDummy(800), nullptr);
    ASSERT_TRUE(PostThreadMessageW(session.HostThreadId(), WM_QUIT, 7, 0));
    DWORD exitCode = 0;
    ASSERT_TRUE(session.Host().WaitExit(5000, &exitCode));
    EXPECT_EQ(exitCode, 7u);
}

// Exit code 1 when the command line holds no number; a number that names no window is read as
// the controller, which then does not answer the ping: exit code 0 through the watchdog.
TEST(DummyWindowHostCommandLine, ExitCodes)
{
    struct Case {
        const wchar_t* arguments;
        DWORD exitCode;
    };
    const Case cases[] = {{L"", 1}, {L"abc", 1}, {L"x12345", 1}, {L"12345", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << std::string(c.arguments, c.arguments + wcslen(c.arguments)) << "\"");
        ChildProcess host;
        ASSERT_TRUE(host.Start(BinDir() + L"\\" + kDummyWindowHostProgram, c.arguments));
        DWORD exitCode = 0xDEAD;
        ASSERT_TRUE(host.WaitExit(10000, &exitCode)) << "still running";
        EXPECT_EQ(exitCode, c.exitCode);
    }
}

// The watchdog ends the host soon after the controller stops answering 54321.
class WatchdogTest : public testing::Test {
protected:
    // Time from the controller's end to the host's exit, with exit code 0.
    DWORD MeasureExit(ChildProcess& host, DWORD endTick, const char* what)
    {
        DWORD exitCode = 0xDEAD;
        EXPECT_TRUE(host.WaitExit(10000, &exitCode)) << what << ": host still running";
        const DWORD delay = SteadyMs() - endTick;
        EXPECT_EQ(exitCode, 0u) << what;
        printf("[ measured ] %s: host ended %lu ms after the controller\n", what, static_cast<unsigned long>(delay));
        testing::Test::RecordProperty(what, static_cast<int>(delay));
        return delay;
    }
    // One ping interval plus the time for the host to end under Wine.
    static constexpr DWORD kMaxDelayMs = kPingIntervalMs + 1000;
};

// Destroyed right after a ping was answered: the longest wait the watchdog can have.
TEST_F(WatchdogTest, EndsHostWhenControllerWindowIsDestroyed)
{
    HostSession session;
    ASSERT_TRUE(session.Started());
    FakeController& controller = session.Controller();
    const unsigned pings = controller.PingCount();
    ASSERT_TRUE(WaitUntil([&] { return controller.PingCount() > pings; }, 4000));
    const DWORD pingTick = controller.LastPingTick();
    controller.Destroy();
    const DWORD delay = MeasureExit(session.Host(), controller.DestroyedTick(), "window destroyed");
    const DWORD sincePing = delay + (controller.DestroyedTick() - pingTick);
    printf("[ measured ] window destroyed: host ended %lu ms after the last answered ping\n",
           static_cast<unsigned long>(sincePing));
    EXPECT_LE(delay, kMaxDelayMs);
    EXPECT_GE(sincePing, kPingIntervalMs - 50) << "the watchdog pings every 1.5 s, not more often";
}

// The next ping after one answered right gets another answer (e.g. the handle now names some
// other window).
TEST_F(WatchdogTest, EndsHostWhenThePingIsAnsweredWrongly)
{
    HostSession session;
    ASSERT_TRUE(session.Started());
    FakeController& controller = session.Controller();
    const unsigned pings = controller.PingCount();
    ASSERT_TRUE(WaitUntil([&] { return controller.PingCount() > pings; }, 4000));
    controller.SetPingAnswer(0);
    EXPECT_LE(MeasureExit(session.Host(), controller.LastPingTick(), "wrong answer after a right one"), kMaxDelayMs);
}

// Killed right after it answered a ping, as a crashing client dies: the longest wait.
TEST_F(WatchdogTest, EndsHostWhenControllerProcessIsKilled)
{
    ChildProcess stub;
    HANDLE out = nullptr;
    ASSERT_TRUE(stub.Start(BinDir() + L"\\dwh_controller_stub.exe", L"", &out));
    std::string text;
    // The stub's next output line, without its line end ("" after the time).
    auto readLine = [&](DWORD timeoutMs) -> std::string {
        WaitUntil(
            [&] {
                DWORD available = 0;
                if (PeekNamedPipe(out, nullptr, 0, nullptr, &available, nullptr) && available) {
                    char buffer[256];
                    DWORD got = 0;
                    if (ReadFile(out, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr))
                        text.append(buffer, got);
                }
                return text.find('\n') != std::string::npos;
            },
            timeoutMs);
        const size_t end = text.find('\n');
        if (end == std::string::npos)
            return "";
        std::string line = text.substr(0, text.find_first_of("\r\n"));
        text.erase(0, end + 1);
        return line;
    };
    const std::string handle = readLine(10000);
    ASSERT_FALSE(handle.empty()) << "the stub wrote no window handle";

    ChildProcess host;
    ASSERT_TRUE(host.Start(BinDir() + L"\\" + kDummyWindowHostProgram, std::wstring(handle.begin(), handle.end())));
    ASSERT_EQ(readLine(10000), "INIT2") << "the host did not announce itself to the stub";
    ASSERT_EQ(readLine(5000), "PING");

    const DWORD endTick = SteadyMs();
    stub.Terminate();
    const DWORD delay = MeasureExit(host, endTick, "controller process killed after a ping");
    EXPECT_LE(delay, kMaxDelayMs);
    CloseHandle(out);
}

// A busy controller holds the ping: a slow client keeps its taskbar buttons.
TEST_F(WatchdogTest, BusyControllerKeepsHostAlive)
{
    HostSession session;
    ASSERT_TRUE(session.Started());
    session.Controller().BlockNextPing(4000);
    ASSERT_TRUE(WaitUntil([&] { return session.Controller().BlockedPingCount() == 1; }, 15000))
        << "the host sent no ping to hold";
    const unsigned pings = session.Controller().PingCount();
    EXPECT_TRUE(session.Host().IsRunning());
    EXPECT_TRUE(WaitUntil([&] { return session.Controller().PingCount() >= pings + 2; }, 5000))
        << "the watchdog did not carry on after the busy ping";
    EXPECT_NE(session.NewDummy(700), nullptr);
    EXPECT_TRUE(session.Host().IsRunning());
}

} // namespace
