// Connecting, timers and full screen with real windows: the one-pixel hiding region and when it
// goes, the size limits, maximizing into the control's full screen, Cancel in the connecting
// dialog, and launch requests of other client instances (TS program with a blank in its path; a
// request parked while the window hides for quitting reaches the plug-in once the quit is refused,
// and one that goes away instead lets the quit go on; a request is confirmed to its client only
// once the session is up and started it; a session that reverted to the own mode drops TS requests).
#include "SessionHarness.h"

#include "MessagePump.h"
#include "RegistryTestSupport.h"
#include "dialogs/small/ConnectDialog.h"
#include "session/registry/SessionLock.h"
#include "session/window/HandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

enum class Mode { Desktop, TsRemoteApp, Own };

// The window region's bounding box; empty when the window has no region.
QRect regionBox(HWND window) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    QRect box;
    if (GetWindowRgn(window, region) != ERROR) {
        RECT r{};
        GetRgnBox(region, &r);
        box = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    }
    DeleteObject(region);
    return box;
}

// An own-mode window that serves hand-overs under key while its connection stays at Connecting
// (until the stand-in closes it), retrying launches every 100 ms.
void serveHandOversWhileConnecting(SessionHarness& h, const QString& key) {
    quintptr none = 0;
    ASSERT_EQ(h.registry.open(key, SessionRecord(), true, none), SessionRegistry::Created);
    h.standIn.SetEvents({"connect Connecting", "close Disconnected 1"});
    h.mode = [](CMainWindow& w) {
        w.m_ownSeamless = true;
        w.registerPluginMessages();
        w.m_launchPeriodMs = 100;
    };
}

// Asks as the plug-in does: while the answer is 2 (the registry was busy, as it is for a moment
// each time a waiting joiner looks at it, and for longer when that joiner's thread is held up on a
// busy machine), again after the plug-in's pause of 250 ms. The window bounds the retries itself
// (it answers 0 after 20); the count here only keeps a faulty window from holding the test.
LRESULT askQuitOk(HWND window) {
    LRESULT answer = SendMessageW(window, PluginMessage(L"VEKAPPQUITOK"), 30, 0);
    for (int asked = 1; answer == 2 && asked < 100; ++asked) {
        PumpFor(250);
        answer = SendMessageW(window, PluginMessage(L"VEKAPPQUITOK"), 30, 0);
    }
    return answer;
}

struct RegionCase {
    Mode mode;
    bool hiddenAfterConnect;  // 1x1 region right after ConnectSession
    bool hiddenAfterFirstFullScreen;
};

TEST(SessionWindowConnecting, HidingRegionFromConnectUntilTheSessionShows) {
    for (const RegionCase& c : {RegionCase{Mode::Desktop, true, true}, RegionCase{Mode::TsRemoteApp, false, false},
                                RegionCase{Mode::Own, true, true}}) {
        SessionHarness h(L"window-region");
        h.standIn.SetEvents({"close Connected", "close Disconnected 1"});
        h.mode = [&](CMainWindow& w) {
            w.m_ownSeamless = c.mode == Mode::Own;
            w.m_tsRemoteApp = c.mode == Mode::TsRemoteApp;
        };
        QRect afterConnect, afterFirst;
        h.step([&](CMainWindow& w) {
            afterConnect = regionBox(w.m_hWnd);
            w.GoFullScreen(QRect(0, 0, 640, 480));
            afterFirst = regionBox(w.m_hWnd);
            w.LeaveFullScreen();
            PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0); // the stand-in connects, then disconnects
        });
        ASSERT_TRUE(h.run()) << h.standIn.Text();
        EXPECT_EQ(afterConnect == QRect(0, 0, 1, 1), c.hiddenAfterConnect) << int(c.mode);
        EXPECT_EQ(afterFirst == QRect(0, 0, 1, 1), c.hiddenAfterFirstFullScreen) << int(c.mode);
        EXPECT_GE(h.find("Window Event", "\"showByRegion\""), c.mode == Mode::TsRemoteApp ? -1 : 0);
    }
    // A desktop session also shows at its second full screen, without the connection.
    SessionHarness h(L"window-region2");
    QRect afterSecond(0, 0, 1, 1);
    h.standIn.SetEvents({"close Disconnected 1"});
    h.step([&](CMainWindow& w) {
        w.GoFullScreen(QRect(0, 0, 640, 480));
        w.GoFullScreen(QRect(0, 0, 640, 480));
        afterSecond = regionBox(w.m_hWnd);
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_TRUE(afterSecond.isEmpty()) << afterSecond.width();
}

TEST(SessionWindowConnecting, SizeLimitsAndMaximizeIntoFullScreen) {
    SessionHarness h(L"window-limits");
    h.standIn.SetEvents({"close Disconnected 1"});
    QSize limitedUp, limitedDown;
    h.step([&](CMainWindow& w) {
        w.showByRegion();
        w.m_maxTrackSize = QSize(420, 300);
        w.m_minTrackSize = QSize(300, 200);
        SetWindowPos(w.m_hWnd, nullptr, 0, 0, 900, 900, SWP_NOMOVE | SWP_NOZORDER);
        RECT r{};
        GetWindowRect(w.m_hWnd, &r);
        limitedUp = QSize(r.right - r.left, r.bottom - r.top);
        SetWindowPos(w.m_hWnd, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
        GetWindowRect(w.m_hWnd, &r);
        limitedDown = QSize(r.right - r.left, r.bottom - r.top);
        w.m_maxTrackSize = QSize(-1, -1);
        w.m_minTrackSize = QSize(-1, -1);
        ShowWindow(w.m_hWnd, SW_MAXIMIZE);
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_EQ(limitedUp, QSize(420, 300));
    EXPECT_EQ(limitedDown, QSize(300, 200));
    EXPECT_GE(h.find("Windowing", "\"Upper size limit:\""), 0);
    EXPECT_GE(h.find("Windowing", "\"Lower size limit:\""), 0);
    EXPECT_GE(h.find("Windowing", "\"Maximized\""), 0);
    EXPECT_TRUE(h.standIn.Has("put sec FullScreen=1")) << h.standIn.Text();
}

TEST(SessionWindowConnecting, CancelInTheConnectingDialogEndsTheSessionWithinItsPeriod) {
    SessionHarness h(L"window-cancel");
    h.standIn.SetEvents({"connect Connecting"});
    DWORD cancelledAt = 0;
    bool dialogShown = false;
    h.step([&](CMainWindow& w) {
        dialogShown = w.connectDialog()->isVisible();
        cancelledAt = GetTickCount();
        w.connectDialog()->onBnCancel();
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    const DWORD took = GetTickCount() - cancelledAt;
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(h.window().m_userCancelled);
    EXPECT_EQ(h.window().m_hWnd, nullptr);
    // Timer 3 runs every 100 ms; allow for a loaded machine but not for a missed tick chain.
    EXPECT_LT(took, 1500u);
    std::printf("cancel to end of session: %lu ms\n", static_cast<unsigned long>(took));
}

// A second client hands its launch over while this instance serves the registry.
class Joiner {
public:
    Joiner(const QString& key, const SessionRecord& request, unsigned long deliveryWaitMs = 8000) {
        SessionRegistry::Timing timing;
        timing.deliveryWaitMs = deliveryWaitMs;
        m_registry.setTiming(timing);
        m_thread = std::thread([this, key, request] {
            quintptr window = 0;
            m_result = m_registry.open(key, request, request.text2.isEmpty(), window);
            m_window = window;
            m_done = true;
        });
    }
    ~Joiner() { if (m_thread.joinable()) m_thread.join(); }
    bool done() const { return m_done; }
    int result() const { return m_result; }
    quintptr window() const { return m_window; }
    // The user cancels the hand-over's wait.
    void cancel() { m_registry.cancelJoin(); }

private:
    SessionRegistry m_registry;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_result{-1};
    std::atomic<quintptr> m_window{0};
};

TEST(SessionWindowConnecting, TsLaunchRequestKeepsAProgramPathWithBlanksWhole) {
    SessionHarness h(L"window-tslaunch");
    GovaConfig::Items joining;
    joining.setValue("_connection type", 0, "1");
    joining.setValue("full address", 0, "127.0.0.1:3390");
    joining.setValue("username", 0, "alice");
    joining.setValue("remoteapplicationprogram", 0, "C:\\Program Files\\Editor\\edit.exe");
    joining.setValue("remoteapplicationcmdline", 0, "/open notes.txt");
    joining.setValue("shell working directory", 0, "C:\\Work");
    const QString key = sessionKeyOf(joining, false);
    quintptr none = 0;
    ASSERT_EQ(h.registry.open(key, SessionRecord(), false, none), SessionRegistry::Created);
    h.standIn.SetEvents({"connect Connecting", "connect Connected", "close Disconnected 1"});
    h.mode = [](CMainWindow& w) {
        w.m_tsRemoteApp = true;
        w.m_launchPeriodMs = 100;
    };
    int handOver = -1;
    h.step([&](CMainWindow& w) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            SessionRegistry second;
            handOver = HandOverToRunningSession(&joining, false, second, QString());
            done = true;
        });
        PumpUntil([&] { return done.load(); }, 15000);
        other.join();
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_EQ(handOver, 0);
    // The first start is the session's own program (none here), at OnConnected.
    const int start = h.standIn.Find("call rpr ServerStartProgram C:\\Program");
    ASSERT_GE(start, 0) << h.standIn.Text();
    const std::string line = h.standIn.Lines()[static_cast<size_t>(start)];
    EXPECT_NE(line.find("C:\\Program Files\\Editor\\edit.exe"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"C:\\Program"), std::string::npos) << line; // no quotes reach the control
    EXPECT_NE(line.find("/open notes.txt"), std::string::npos) << line;
    EXPECT_NE(line.find("C:\\Work"), std::string::npos) << line;
}

TEST(SessionWindowConnecting, RequestParkedWhileHiddenForQuitReachesThePluginWhenTheQuitIsRefused) {
    SessionHarness h(L"window-parked");
    const QString key = uniqueKey("parked");
    ASSERT_NO_FATAL_FAILURE(serveHandOversWhileConnecting(h, key));
    const QString path = QStringLiteral("C:\\Users\\\x042f\x043d\\Documents\\app.rdp");
    LRESULT answer = -1;
    bool pending = false, delivered = false, visibleAgain = false;
    int joinResult = -1;
    quintptr servingWindow = 0, ownWindow = 0;
    h.step([&](CMainWindow& w) {
        ownWindow = reinterpret_cast<quintptr>(w.m_hWnd);
        SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPCONNECTED"), 0, 0);
        // The request must still be pending when the plug-in asks: hold the launch timer.
        KillTimer(w.m_hWnd, CMainWindow::kLaunchTimer);
        SessionRecord request;
        request.text1 = path;
        Joiner joiner(key, request);
        RawSegment raw(key);
        pending = raw.attach() && PumpUntil([&] { return raw.record().has(SessionRecord::F_NoShutdown); }, 5000);
        answer = askQuitOk(w.m_hWnd);
        SetTimer(w.m_hWnd, CMainWindow::kLaunchTimer, 100, nullptr);
        delivered = PumpUntil([&] { return !h.notified.isEmpty() && joiner.done(); }, 8000);
        visibleAgain = IsWindowVisible(w.m_hWnd) != FALSE;
        joinResult = joiner.result();
        servingWindow = joiner.window();
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    ASSERT_TRUE(pending);
    EXPECT_EQ(answer, 3);
    EXPECT_TRUE(delivered) << h.log().join('\n').toStdString();
    ASSERT_EQ(h.notified.size(), 1);
    EXPECT_EQ(h.notified[0], path);
    EXPECT_EQ(joinResult, SessionRegistry::Joined);
    // The serving instance published its window when it was created.
    EXPECT_EQ(servingWindow, ownWindow);
    EXPECT_TRUE(visibleAgain);
    EXPECT_FALSE(h.window().m_parkedPending);
    EXPECT_TRUE(h.window().m_parkedRequest.isEmpty());
}

// Gate files of the stand-in control's event script: the connection comes up when one exists.
std::wstring gatePath(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"vek-gate-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    DeleteFileW(path.c_str());
    return path;
}

void openGate(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

std::string narrow(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

// A joiner is told its launch was taken only once the running session started it: a request that
// comes while the session still connects waits until the session is up, and one that the session
// cannot start is dropped uncounted, so that its client connects on its own.
TEST(SessionWindowConnecting, LaunchRequestIsConfirmedOnlyOnceTheSessionStartedIt) {
    struct DeliveryCase {
        const char* name;
        Mode mode;
        bool whileConnecting;   // the request comes before the session is up
        const wchar_t* faults;  // the stand-in control's
        bool ringTakesIt;       // own mode: the plug-in's ring takes the record
        bool started;
    };
    const DeliveryCase cases[] = {
        {"TS, request while the connection comes up", Mode::TsRemoteApp, true, L"", true, true},
        {"own mode, request before the plug-in connected", Mode::Own, true, L"", true, true},
        {"TS, the control refuses the start", Mode::TsRemoteApp, false, L"fail=ServerStartProgram", true, false},
        {"own mode, the ring refuses the record", Mode::Own, false, L"", false, false},
    };
    int n = 0;
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h(L"window-delivery");
        const bool own = c.mode == Mode::Own;
        const QString key = uniqueKey("delivery");
        quintptr none = 0;
        ASSERT_EQ(h.registry.open(key, SessionRecord(), own, none), SessionRegistry::Created);
        const std::wstring gate = gatePath((L"delivery" + std::to_wstring(++n)).c_str());
        if (c.mode == Mode::TsRemoteApp && c.whileConnecting)
            h.standIn.SetEvents({"connect Connecting", "connect Gate " + narrow(gate), "connect Connected",
                                 "close Disconnected 1"});
        else
            h.standIn.SetEvents({"connect Connecting", "connect Connected", "close Disconnected 1"});
        h.standIn.SetFaults(c.faults);
        h.notifyResult = c.ringTakesIt;
        h.mode = [&](CMainWindow& w) {
            w.m_ownSeamless = own;
            w.m_tsRemoteApp = !own;
            if (own) w.registerPluginMessages();
            w.m_launchPeriodMs = 100;
        };
        SessionRecord request;
        request.text1 = own ? QStringLiteral("C:\\Users\\joiner\\second.rdp") : QStringLiteral("C:\\Apps\\second.exe /x");
        request.text2 = own ? QString() : QStringLiteral("C:\\Work");
        const auto startedIt = [&] {
            if (own) return h.notifyResult && h.notified.contains(request.text1);
            for (const std::string& line : h.standIn.Lines())
                if (line.rfind("call rpr ServerStartProgram C:\\Apps\\second.exe", 0) == 0 &&
                    line.find("-> E_FAIL") == std::string::npos)
                    return true;
            return false;
        };
        bool pending = false, doneWhileConnecting = false, startedWhileConnecting = false, ended = false;
        int result = -1;
        SessionRecord after;
        h.step([&](CMainWindow& w) {
            if (!c.whileConnecting) {
                if (own) SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPCONNECTED"), 0, 0);
                PumpUntil([&] { return h.standIn.Find("event Connected") >= 0; }, 5000);
            }
            Joiner joiner(key, request, 4000);
            RawSegment raw(key);
            // With the session up, a request can be served (and answered) between two looks.
            pending = raw.attach() && PumpUntil([&] {
                          return raw.record().has(SessionRecord::F_NoShutdown) || (!c.whileConnecting && joiner.done());
                      }, 5000);
            if (c.whileConnecting) {
                // A dozen ticks of timer 1 pass while the session still connects.
                PumpUntil([&] { return joiner.done(); }, 1500);
                doneWhileConnecting = joiner.done();
                startedWhileConnecting = startedIt();
                if (own)
                    SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPCONNECTED"), 0, 0);
                else
                    openGate(gate);
            }
            ended = PumpUntil([&] { return joiner.done(); }, 10000);
            result = joiner.result();
            after = raw.record();
            PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
        });
        ASSERT_TRUE(h.run()) << h.standIn.Text();
        DeleteFileW(gate.c_str());
        // Non-fatal: every case runs.
        EXPECT_TRUE(pending) << "the request was never seen pending";
        EXPECT_TRUE(ended) << "the joiner did not end";
        EXPECT_FALSE(doneWhileConnecting) << "the joiner was answered before the session was up";
        EXPECT_FALSE(startedWhileConnecting);
        EXPECT_EQ(startedIt(), c.started) << h.standIn.Text();
        EXPECT_EQ(result, c.started ? SessionRegistry::Joined : SessionRegistry::Failed);
        // Answered by its outcome, which the joiner read; a request that could not start is gone.
        EXPECT_TRUE(after.outcomes.isEmpty());
        EXPECT_TRUE(after.text1.isEmpty());
        EXPECT_FALSE(after.has(SessionRecord::F_NoShutdown));
        if (own && !c.ringTakesIt) EXPECT_EQ(h.notified.count(request.text1), 1) << "tried once, then dropped";
    }
}

// A request read while the window hides for quitting is parked; the next quit question must keep
// the session without announcing its shutdown, or no later client could hand anything over.
TEST(SessionWindowConnecting, ParkedRequestKeepsTheSessionOpenForLaterHandOvers) {
    SessionHarness h(L"window-parked-order");
    const QString key = uniqueKey("parkorder");
    ASSERT_NO_FATAL_FAILURE(serveHandOversWhileConnecting(h, key));
    const QString first = QStringLiteral("C:\\Users\\a\\first.rdp");
    const QString second = QStringLiteral("C:\\Users\\a\\second.rdp");
    LRESULT busyAnswer = -1, parkedAnswer = -1, lastAnswer = -1;
    DWORD busyAnswerMs = 0;
    bool parked = false, firstDone = false, secondDone = false, announcedAtLast = false;
    int firstResult = -1, secondResult = -1;
    h.step([&](CMainWindow& w) {
        SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPCONNECTED"), 0, 0);
        // Another process holds the registry's lock while the plug-in asks: whether a launch
        // waits is unknown, so the window hides and asks the plug-in to come back.
        {
            HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            std::thread holder([&] {
                SessionLock lock(sessionLockName(key));
                if (lock.acquire(5000)) {
                    SetEvent(held);
                    WaitForSingleObject(release, 20000);
                    lock.release();
                }
            });
            if (WaitForSingleObject(held, 10000) == WAIT_OBJECT_0) {
                const DWORD asked = GetTickCount();
                busyAnswer = SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPQUITOK"), 30, 0);
                busyAnswerMs = GetTickCount() - asked;
            }
            SetEvent(release);
            holder.join();
            CloseHandle(held);
            CloseHandle(release);
        }
        SessionRecord request;
        request.text1 = first;
        Joiner joinerA(key, request);
        parked = PumpUntil([&] { return w.m_parkedRequest == first; }, 5000);
        parkedAnswer = askQuitOk(w.m_hWnd);
        firstDone = PumpUntil([&] { return joinerA.done(); }, 10000);
        firstResult = joinerA.result();

        request.text1 = second;
        Joiner joinerB(key, request);
        secondDone = PumpUntil([&] { return joinerB.done(); }, 10000);
        secondResult = joinerB.result();
        PumpUntil([&] { return w.m_parkedRequest.isEmpty(); }, 2000);
        lastAnswer = askQuitOk(w.m_hWnd);
        // Read before the window closes, which marks the record on its way out whatever the
        // answer was: a 0 that the window gave after too many busy looks leaves it unmarked.
        RawSegment raw(key);
        announcedAtLast = raw.attach() && raw.record().has(SessionRecord::F_Shutdown);
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_EQ(busyAnswer, 2);
    // The window's thread does not wait for a lock another process holds (it used to wait 5 s).
    EXPECT_LT(busyAnswerMs, 2500u);
    ASSERT_TRUE(parked);
    EXPECT_EQ(parkedAnswer, 3);
    ASSERT_TRUE(firstDone && secondDone);
    EXPECT_EQ(firstResult, SessionRegistry::Joined);
    EXPECT_EQ(secondResult, SessionRegistry::Joined) << h.log().join('\n').toStdString();
    EXPECT_EQ(h.notified, QStringList({first, second}));
    EXPECT_EQ(lastAnswer, 0) << "with nothing waiting the session may end";
    EXPECT_TRUE(announcedAtLast) << "the 0 was the window giving up on a busy registry, not its announced shutdown";
}

// The plug-in's side of the quit question, as it subclasses the session window: its idle timer
// (id 443322 on this window) makes it ask "VEKAPPQUITOK" when nothing remote is left, and an
// answer 3 (stay) makes it wait for the next remote window before it asks again.
class IdleCheckStandIn {
public:
    explicit IdleCheckStandIn(HWND window) : m_window(window) {
        s_current = this;
        m_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&IdleCheckStandIn::Proc)));
    }
    ~IdleCheckStandIn() {
        SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        s_current = nullptr;
    }
    int asked = 0;
    LRESULT answer = -1;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        IdleCheckStandIn* self = s_current;
        if (message == WM_TIMER && wParam == 443322) {
            ++self->asked;
            self->answer = askQuitOk(window);
        }
        return CallWindowProcW(self->m_previous, window, message, wParam, lParam);
    }
    static IdleCheckStandIn* s_current;
    HWND m_window;
    WNDPROC m_previous = nullptr;
};
IdleCheckStandIn* IdleCheckStandIn::s_current = nullptr;

// One tick of the launch timer, when the test says (its own period is too long to come).
void launchTick(CMainWindow& w) { SendMessageW(w.m_hWnd, WM_TIMER, CMainWindow::kLaunchTimer, 0); }

// Ticks as the timer would, until done: a tick that meets the registry's lock held by the joiner
// (it looks at the record every 50 ms) does nothing and leaves the work to the next one.
bool tickUntil(CMainWindow& w, const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    do {
        launchTick(w);
        if (PumpUntil(done, 200)) return true;
    } while (GetTickCount64() < end);
    return false;
}

// The quit question was answered "stay" because another client's request was pending. When that
// request then goes away without reaching the plug-in (its client cancelled, or the plug-in's
// ring refused it), nothing remote will ever appear: the session must let the plug-in ask
// again, and the question then ends it, as it would have without the request. (It used to stay
// connected, hidden and without windows.) A request that reaches the plug-in keeps the session.
TEST(SessionWindowConnecting, RequestTheSessionStayedForThatGoesAwayLetsTheQuitGoOn) {
    enum class Fate { Delivered, CancelledBeforeTheTick, CancelledWhileParked, RingRefuses };
    struct Case {
        const char* name;
        Fate fate;
        int joinResult;
    };
    const Case cases[] = {
        {"it reaches the plug-in", Fate::Delivered, SessionRegistry::Joined},
        {"its client cancels before the timer reads it", Fate::CancelledBeforeTheTick, SessionRegistry::Failed},
        {"its client cancels while it is parked", Fate::CancelledWhileParked, SessionRegistry::Failed},
        {"the plug-in's ring refuses it", Fate::RingRefuses, SessionRegistry::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionHarness h(L"window-stayed");
        const QString key = uniqueKey("stayed");
        quintptr none = 0;
        ASSERT_EQ(h.registry.open(key, SessionRecord(), true, none), SessionRegistry::Created);
        h.standIn.SetEvents({"connect Connecting", "close Disconnected 1"});
        h.notifyResult = c.fate != Fate::RingRefuses;
        h.mode = [](CMainWindow& w) {
            w.m_ownSeamless = true;
            w.registerPluginMessages();
            w.m_launchPeriodMs = 600000; // the test ticks
        };
        const QString path = QStringLiteral("C:\\Users\\a\\stayed.rdp");
        LRESULT firstAnswer = -1;
        bool pending = false, parked = true, ended = false;
        int asked = -1, result = -1;
        LRESULT secondAnswer = -1;
        SessionRecord after;
        h.step([&](CMainWindow& w) {
            SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPCONNECTED"), 0, 0);
            SessionRecord request;
            request.text1 = path;
            Joiner joiner(key, request, 60000);
            RawSegment raw(key);
            pending = raw.attach() && PumpUntil([&] { return raw.record().hasPendingRequest(); }, 5000);
            IdleCheckStandIn plugin(w.m_hWnd);
            firstAnswer = askQuitOk(w.m_hWnd);
            if (c.fate == Fate::CancelledBeforeTheTick) {
                joiner.cancel();
                PumpUntil([&] { return joiner.done(); }, 10000);
            } else {
                parked = tickUntil(w, [&] { return w.m_parkedRequest == path; });
                if (c.fate == Fate::CancelledWhileParked) {
                    joiner.cancel();
                    PumpUntil([&] { return joiner.done(); }, 10000);
                }
            }
            ended = tickUntil(w, [&] { return joiner.done() && (c.fate == Fate::Delivered || plugin.asked > 0); });
            PumpMessages(); // the tick posts the idle check: a second question would come now
            asked = plugin.asked;
            secondAnswer = plugin.answer;
            result = joiner.result();
            after = raw.record();
            PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
        });
        ASSERT_TRUE(h.run()) << h.standIn.Text();
        ASSERT_TRUE(pending);
        EXPECT_EQ(firstAnswer, 3) << "the session stays for the pending request";
        EXPECT_TRUE(parked) << "the tick after the question parks the request";
        EXPECT_TRUE(ended) << h.log().join('\n').toStdString();
        EXPECT_EQ(result, c.joinResult);
        if (c.fate == Fate::Delivered) {
            EXPECT_EQ(h.notified, QStringList{path});
            EXPECT_EQ(asked, 0) << "the session goes on for the program it started";
            EXPECT_FALSE(after.has(SessionRecord::F_Shutdown));
        } else {
            EXPECT_EQ(asked, 1) << "the plug-in was not asked again";
            EXPECT_EQ(secondAnswer, 0) << "with nothing waiting the session may end";
            EXPECT_TRUE(after.has(SessionRecord::F_Shutdown));
            EXPECT_FALSE(h.window().m_parkedPending);
            EXPECT_TRUE(h.window().m_parkedRequest.isEmpty());
        }
    }
}

// The control turned out to have no remote-program interface: the session reverted from TS
// RemoteApp to the own mode in this process and still serves the TS key. A TS client's request (a
// command line) must not be handed to the plug-in, which would take it for a connection file and
// lose the launch: it is dropped, and its client learns so at once and connects on its own.
TEST(SessionWindowConnecting, SessionRevertedToTheOwnModeDropsTsRequests) {
    SessionHarness h(L"window-reverted");
    GovaConfig::Items joining;
    joining.setValue("_connection type", 0, "1");
    joining.setValue("full address", 0, "127.0.0.1:3391");
    joining.setValue("username", 0, "reverted");
    const QString key = sessionKeyOf(joining, false);
    quintptr none = 0;
    ASSERT_EQ(h.registry.open(key, SessionRecord(), false, none), SessionRegistry::Created);
    h.standIn.SetEvents({"connect Connecting", "connect Connected", "close Disconnected 1"});
    h.standIn.SetFaults(L"fail=get_IsRemoteProgramClientInstalled");
    h.mode = [](CMainWindow& w) {
        w.m_tsRemoteApp = true;
        w.m_launchPeriodMs = 100;
    };
    h.apply = [](CMainWindow& w) { w.ApplyControlSettings(); };
    bool reverted = false, ended = false;
    int result = -1;
    h.step([&](CMainWindow& w) {
        reverted = w.m_ownSeamless && !w.m_tsRemoteApp;
        SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPCONNECTED"), 0, 0);
        SessionRecord request;
        request.text1 = QStringLiteral("C:\\Apps\\second.exe /x");
        request.text2 = QStringLiteral("C:\\Work");
        Joiner joiner(key, request, 60000);
        ended = PumpUntil([&] { return joiner.done(); }, 20000);
        result = joiner.result();
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    ASSERT_TRUE(reverted) << h.standIn.Text();
    EXPECT_TRUE(ended) << "the joiner waited for its deadline";
    EXPECT_EQ(result, SessionRegistry::Failed);
    EXPECT_TRUE(h.notified.isEmpty()) << h.notified.join(' ').toStdString();
    EXPECT_GE(h.find("RemoteAppHost", "\"Request of the other mode - dropped\""), 0);
}

} // namespace
