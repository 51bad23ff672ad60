// The plug-in's registered messages in the own seamless mode, sent as the plug-in sends them: from
// another thread of the client process and from another process (the probe), with the session
// registry in each state the quit question can meet.
#include "SessionHarness.h"

#include "MessagePump.h"
#include "RegistryTestSupport.h"
#include "StartProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

void ownMode(CMainWindow& w) {
    w.m_ownSeamless = true;
    w.registerPluginMessages();
}

// SendMessageW from another thread; the window's thread keeps its messages running meanwhile.
LRESULT SendFromThread(HWND window, const wchar_t* name, WPARAM wParam, LPARAM lParam) {
    std::atomic<bool> done{false};
    LRESULT answer = -1;
    std::thread sender([&] {
        answer = SendMessageW(window, PluginMessage(name), wParam, lParam);
        done = true;
    });
    PumpUntil([&] { return done.load(); }, 10000);
    sender.join();
    return answer;
}

// The same from the probe process.
DWORD SendFromProcess(const wchar_t* name, WPARAM wParam, LPARAM lParam) {
    const std::wstring exe = standintest::ProgramFolder() + L"vekclient_session_window_probe.exe";
    std::wstring commandLine = L"\"" + exe + L"\" " + name + L" " + std::to_wstring(wParam) + L" " +
                               std::to_wstring(lParam);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessRetryingLostStart(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                        &pi))
        return 2000;
    const bool ended = PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 20000);
    DWORD code = 2001;
    if (ended) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 2001);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

void closeSession(CMainWindow& w) { PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0); }

struct AnswerRow {
    const wchar_t* message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
};

// The answers of the six messages that do not depend on the registry, from both senders.
TEST(SessionWindowPluginMessages, AnswersFromAnotherThreadAndAnotherProcess) {
    SessionHarness h(L"window-answers");
    h.standIn.SetEvents({"connect Connecting", "connect Connected", "close Disconnected 1"});
    h.mode = ownMode;
    const AnswerRow rows[] = {
        {L"VEKAPPDISCONNECTTIMEOUT", 0, 0, 0}, {L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE", 0, 0, 0},
        {L"VEKAPPTASKBARICON", 0, 0, 0},       {L"VEKAPPHELLO", 0, 7, 0},
        {L"VEKAPPCONNECTED", 0, 0, 0},         {L"VEKAPPQUIT", 0, 0, 1},
    };
    std::vector<LRESULT> fromThread, fromProcess;
    LONG_PTR exStyle = 0;
    bool visibleAfterQuit = true;
    h.step([&](CMainWindow& w) {
        for (const AnswerRow& row : rows) fromThread.push_back(SendFromThread(w.m_hWnd, row.message, row.wParam, row.lParam));
        // After a valid hello, a later one (even with a mismatch) changes nothing.
        SendFromThread(w.m_hWnd, L"VEKAPPHELLO", 4, 5);
        exStyle = GetWindowLongPtrW(w.m_hWnd, GWL_EXSTYLE);
        visibleAfterQuit = IsWindowVisible(w.m_hWnd) != FALSE;
        for (const AnswerRow& row : rows)
            fromProcess.push_back(static_cast<LRESULT>(SendFromProcess(row.message, row.wParam, row.lParam)));
        closeSession(w);
    });
    // Six probe processes, each given 20 s to start and answer: a 30-s guard was too short for
    // them on a loaded machine.
    ASSERT_TRUE(h.run(false, 150000)) << h.standIn.Text();
    ASSERT_EQ(fromThread.size(), 6u);
    ASSERT_EQ(fromProcess.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(fromThread[i], rows[i].answer) << "thread " << i;
        EXPECT_EQ(fromProcess[i], rows[i].answer) << "process " << i;
    }
    // The hello took the window off the taskbar; "connected" clipped it and marked the shell.
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
    EXPECT_EQ(h.window().serverHelloVersion(), 7);
    EXPECT_EQ(h.window().clientHelloVersion(), 0);
    EXPECT_EQ(h.clipAlls, 2);
    EXPECT_TRUE(h.window().m_shellConnected);
    EXPECT_FALSE(visibleAfterQuit);
    EXPECT_GE(h.find("VEKSeamless", "\"OnVEKHello\" 0 7"), 0) << h.log().join('\n').toStdString();
}

struct QuitCase {
    const char* name;
    bool serve;       // this instance owns the registry
    bool pokeCount;   // the registry's count word is damaged
    bool live;
    LRESULT answer;
};

class QuitQuestion : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitQuestion, AnswersByTheRegistrysOutcome) {
    const QuitCase& c = GetParam();
    SessionHarness h(QString::fromLatin1(c.name).toStdWString());
    h.standIn.SetEvents({"connect Connecting", "close Disconnected 1"});
    const QString key = uniqueKey(c.name);
    if (c.serve) {
        quintptr none = 0;
        ASSERT_EQ(h.registry.open(key, SessionRecord(), true, none), SessionRegistry::Created);
    }
    h.mode = [&](CMainWindow& w) {
        ownMode(w);
        w.m_live = c.live;
    };
    LRESULT fromThread = -1;
    DWORD fromProcess = 0;
    bool hidden = false;
    h.step([&](CMainWindow& w) {
        if (c.pokeCount) {
            RawSegment raw(key);
            ASSERT_TRUE(raw.attach());
            raw.setCount(-1);
        }
        fromThread = SendFromThread(w.m_hWnd, L"VEKAPPQUITOK", 30, 0);
        hidden = !IsWindowVisible(w.m_hWnd) && w.m_hiddenForQuit;
        fromProcess = SendFromProcess(L"VEKAPPQUITOK", 30, 0);
        closeSession(w);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_EQ(fromThread, c.answer);
    EXPECT_EQ(static_cast<LRESULT>(fromProcess), c.answer);
    EXPECT_TRUE(hidden);
}

INSTANTIATE_TEST_SUITE_P(Table, QuitQuestion,
                         ::testing::Values(QuitCase{"quit-notserver", false, false, true, 0},
                                           QuitCase{"quit-announced", true, false, true, 0},
                                           QuitCase{"quit-serverended", true, false, false, 1},
                                           // Unreadable registry: ask again shortly.
                                           QuitCase{"quit-damaged", true, true, true, 2}));

TEST(SessionWindowPluginMessages, ShellThatDoesNotAnswerIsLoggedOnce) {
    SessionHarness h(L"window-shelltimer");
    h.standIn.SetEvents({"connect Connecting", "connect Connected", "connect LoginComplete", "close Disconnected 1"});
    h.mode = [](CMainWindow& w) {
        ownMode(w);
        w.m_shellTimeoutMs = 150;
    };
    bool logged = false;
    h.step([&](CMainWindow& w) {
        logged = PumpUntil([&] { return h.find("Window Event", "Shell has not responded yet..") >= 0; }, 5000);
        // A one-shot timer: no second line.
        PumpFor(400);
        closeSession(w);
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_TRUE(logged);
    const int first = h.find("Window Event", "Shell has not responded yet..");
    EXPECT_EQ(h.find("Window Event", "Shell has not responded yet..", first + 1), -1);
    EXPECT_EQ(h.jumpLists, 1);
}

} // namespace
