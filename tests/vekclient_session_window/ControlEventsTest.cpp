// The control's events, played by the stand-in's event script: how a session ends (disconnect
// reasons and their texts, a version mismatch, a failed RemoteApp start), the TS RemoteApp
// program start, the close confirmation, the preview's Details sizes, and the window never being
// destroyed inside a call of the control.
#include "SessionHarness.h"

#include <gtest/gtest.h>

namespace {

enum class Mode { Desktop, TsRemoteApp, Own };

// Called from the harness's mode hook before the session starts; at most one mode flag ends up
// set, Desktop sets neither, and only the own mode registers the plug-in messages that the
// VEKAPPHELLO case below sends.
void applyMode(CMainWindow& w, Mode mode) {
    w.m_tsRemoteApp = mode == Mode::TsRemoteApp;
    w.m_ownSeamless = mode == Mode::Own;
    if (mode == Mode::Own) w.registerPluginMessages();
}

struct EndCase {
    const char* name;
    Mode mode;
    std::vector<std::string> script;
    bool tryingTs;              // before the session
    // Expected m_lastDisconnectReason; -1 in the "programfailed" row, whose script has no
    // Disconnected event, and the own-mode disconnect count below is expected only when it is not
    // -1.
    int32_t reason;
    QString disconnectText;     // prefix; empty: must stay empty
    QString boxText;            // prefix of the one box shown; empty: none
    // What NeedsRemoteAppFallback must report after the run, as opposed to tryingTs, which is only
    // the starting value of m_tryingTsRemoteApp.
    bool tryingTsAfter;
    // Expected m_live after the run; false only in "serverended", the one row that also shows a
    // box.
    bool live;
    QString remoteAppError;     // prefix
};

// Each row of the Table instantiation runs in its own harness, named after the row.
class SessionEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEnds, StoresTheResultsForTheRunLoop) {
    const EndCase& c = GetParam();
    SessionHarness h(QString::fromLatin1(c.name).toStdWString());
    h.standIn.SetEvents(c.script);
    h.mode = [&](CMainWindow& w) {
        applyMode(w, c.mode);
        w.m_tryingTsRemoteApp = c.tryingTs;
    };
    // No step is queued: every row's script ends the session by itself, so run returns without
    // help.
    ASSERT_TRUE(h.run()) << h.standIn.Text();

    EXPECT_EQ(h.window().m_lastDisconnectReason, c.reason);
    if (c.disconnectText.isEmpty())
        EXPECT_TRUE(h.window().m_disconnectText.isEmpty()) << h.window().m_disconnectText.toStdString();
    else
        EXPECT_TRUE(h.window().m_disconnectText.startsWith(c.disconnectText)) << h.window().m_disconnectText.toStdString();
    // An empty boxText means no box at all; otherwise exactly one, owned by no window and with the
    // fixed caption.
    if (c.boxText.isEmpty()) {
        EXPECT_TRUE(h.boxes.empty());
    } else {
        ASSERT_EQ(h.boxes.size(), 1u);
        EXPECT_TRUE(h.boxes[0].text.startsWith(c.boxText)) << h.boxes[0].text.toStdString();
        EXPECT_EQ(h.boxes[0].caption, QStringLiteral("Remote Desktop Connection"));
        EXPECT_EQ(h.boxes[0].owner, nullptr);
    }
    EXPECT_EQ(h.window().NeedsRemoteAppFallback(), c.tryingTsAfter);
    EXPECT_EQ(h.window().m_live, c.live);
    if (c.remoteAppError.isEmpty())
        EXPECT_TRUE(h.window().m_remoteAppErrorText.isEmpty());
    else
        EXPECT_TRUE(h.window().m_remoteAppErrorText.startsWith(c.remoteAppError))
            << h.window().m_remoteAppErrorText.toStdString();
    // Only the own mode reports a disconnect to the harness, and only when one was scripted;
    // "tsrefused", for example, is TS mode and expects 0.
    EXPECT_EQ(h.gotDisconnects, c.mode == Mode::Own && c.reason != -1 ? 1 : 0);
    // Every script starts with Connecting, so each row must have logged the OnConnecting event.
    EXPECT_GE(h.find("ActiveX Event", "\"OnConnecting()\""), 0);
}

// The tsrefused and tsworked scripts give the reason in decimal, 33554434, which equals the
// expected 0x2000002; only tsrefused, where it comes before Connected, keeps tryingTsAfter true.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionEnds,
    ::testing::Values(
        EndCase{"ordinary", Mode::Desktop, {"connect Connecting", "connect Connected", "connect Disconnected 2"},
                false, 2, "", "", false, true, ""},
        EndCase{"failure", Mode::Desktop, {"connect Connecting", "connect Disconnected 264 5"}, false, 264,
                "Stand-in description of reason 264/5", "", false, true, ""},
        EndCase{"serverended", Mode::Desktop, {"connect Connecting", "connect Connected", "connect Disconnected 3"},
                false, 3, "", "Stand-in description of reason 3/0", false, false, ""},
        // TS RemoteApp refused by the server: the run loop relaunches in the own mode.
        EndCase{"tsrefused", Mode::TsRemoteApp, {"connect Connecting", "connect Disconnected 33554434"}, true,
                0x2000002, "Stand-in description", "", true, true, ""},
        EndCase{"tsother", Mode::TsRemoteApp, {"connect Connecting", "connect Disconnected 264"}, true, 264,
                "Stand-in description", "", false, true, ""},
        EndCase{"tsworked", Mode::TsRemoteApp,
                {"connect Connecting", "connect Connected", "connect Disconnected 33554434"}, true, 0x2000002,
                "Stand-in description", "", false, true, ""},
        EndCase{"programfailed", Mode::TsRemoteApp,
                {"connect Connecting", "connect Connected", "connect RemoteProgramResult notepad.exe 2 1"}, false, -1,
                "", "", false, true, "Failed to start notepad.exe."}));

// VEKAPPHELLO carries the client version in wParam and the server's in lParam; server 5 above
// client 4 advises updating the client, 3 or 20000 advise the server, and 20000 is shown as server
// version 0.
TEST(SessionWindowEvents, VersionMismatchReplacesTheDisconnectMessage) {
    struct Case { WPARAM client; LPARAM server; const char* advice; int shownServer; };
    for (const Case& c : {Case{4, 5, "\nPlease update your VEK-RDC client.", 5},
                          Case{4, 3, "\nPlease update your VEK-RDC server.", 3},
                          Case{4, 20000, "\nPlease update your VEK-RDC server.", 0}}) {
        SessionHarness h(L"window-mismatch");
        h.standIn.SetEvents({"connect Connecting", "connect Connected", "connect LoginComplete", "close ConfirmClose 1",
                             "close Disconnected 264"});
        h.mode = [](CMainWindow& w) { applyMode(w, Mode::Own); };
        h.step([&](CMainWindow& w) {
            SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPHELLO"), c.client, c.server);
            // Up to 10000 the test posts WM_CLOSE so that the scripted ConfirmClose comes first;
            // above 10000 the window closes without it.
            if (c.server <= 10000) PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
        });
        ASSERT_TRUE(h.run()) << h.standIn.Text();
        const QString expected = QStringLiteral("Protocol version does not match.\nClient protocol version: %1\n"
                                                "Server protocol version: %2\n%3")
                                     .arg(c.client)
                                     .arg(c.shownServer)
                                     .arg(QString::fromLatin1(c.advice));
        // A server version above 10000 closes without asking; otherwise the confirmation comes first.
        ASSERT_FALSE(h.boxes.empty());
        EXPECT_EQ(h.boxes.back().text, expected);
        EXPECT_EQ(h.boxes.back().type, static_cast<UINT>(MB_ICONHAND | MB_SETFOREGROUND));
        // So 20000 gives one box, while 5 and 3 give two, the confirmation followed by the
        // mismatch text, which is why the text is checked on the last box.
        EXPECT_EQ(h.boxes.size(), c.server > 10000 ? 1u : 2u);
        EXPECT_TRUE(h.window().m_disconnectText.isEmpty());
        EXPECT_EQ(h.gotDisconnects, 1);
        EXPECT_EQ(h.channelExits, 1); // own mode, session still live
    }
}

// The program path and the working directory contain blanks and the command line carries its own
// quotes; each must reach ServerStartProgram unchanged.
TEST(SessionWindowEvents, TsRemoteAppStartsTheProgramWithItsArgumentsApart) {
    SessionHarness h(L"window-tsstart");
    h.settings.setValue("remoteapplicationprogram", 0, "C:\\Program Files\\Editor\\edit.exe");
    h.settings.setValue("remoteapplicationcmdline", 0, "/open \"a b.txt\"");
    h.settings.setValue("shell working directory", 0, "C:\\Work Dir");
    h.standIn.SetEvents({"connect Connecting", "connect Connected", "connect LoginComplete", "close Disconnected 1"});
    h.mode = [](CMainWindow& w) { applyMode(w, Mode::TsRemoteApp); };
    h.step([](CMainWindow& w) { PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0); });
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    const int start = h.standIn.Find("call rpr ServerStartProgram");
    ASSERT_GE(start, 0) << h.standIn.Text();
    const std::string line = h.standIn.Lines()[static_cast<size_t>(start)];
    EXPECT_NE(line.find("C:\\Program Files\\Editor\\edit.exe"), std::string::npos) << line;
    EXPECT_NE(line.find("/open \"a b.txt\""), std::string::npos) << line;
    EXPECT_NE(line.find("C:\\Work Dir"), std::string::npos) << line;
    EXPECT_EQ(h.jumpLists, 1);
}

// The control delivers its events from inside its own calls and window procedure. The window
// must outlive the call: later events of the same batch still reach a connected sink, the sink
// disconnects only afterwards, and the library goes only after the loop.
TEST(SessionWindowEvents, DestroyRequestedInsideAnEventRunsAfterTheControlsCall) {
    // Warning and RemoteProgramResult come in the same connect batch right after Disconnected; had
    // the window gone during the Disconnected call, they could not reach a sink that answers hr=0.
    SessionHarness h(L"window-destroysafe");
    h.standIn.SetEvents({"connect Connecting", "connect Disconnected 1", "connect Warning 5",
                         "connect RemoteProgramResult x.exe 3 0"});
    h.mode = [](CMainWindow& w) { applyMode(w, Mode::TsRemoteApp); };
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    const int disconnected = h.standIn.Find("event Disconnected hr=0x00000000");
    const int warning = h.standIn.Find("event Warning hr=0x00000000");
    const int result = h.standIn.Find("event RemoteProgramResult hr=0x00000000");
    const int unadvise = h.standIn.Find("cp Unadvise cookie=1");
    ASSERT_GE(disconnected, 0) << h.standIn.Text();
    EXPECT_GT(warning, disconnected);
    EXPECT_GT(result, warning);
    EXPECT_GT(unadvise, result) << h.standIn.Text();
    EXPECT_EQ(h.standIn.Find("cp Unadvise cookie=1 unknown"), -1);
    // Two destroy requests (disconnect, failed program), one destroy.
    const int destroyed = h.find("Window Event", "OnDestroy");
    EXPECT_GE(destroyed, 0);
    // Searching again from just after the first OnDestroy must fail: the two requests lead to
    // exactly one destroy.
    EXPECT_EQ(h.find("Window Event", "OnDestroy", destroyed + 1), -1);
    // The OLE release is looked for only after the unadvise, and the detach only after the
    // release.
    const int released = h.standIn.Find("ole released", unadvise);
    const int detached = h.standIn.Find("detach live=", released);
    EXPECT_GT(detached, released);
    EXPECT_GT(h.find("Termination", "\"PostMessageLoop\""), h.find("Termination", "\"13\""));
    // Once run has returned, the control's library is no longer loaded.
    EXPECT_FALSE(h.library.isLoaded());
}

// In the own-mode preview, WM_USER with 0 maximizes the window to the 800x600 session size and
// with 1 returns it to the compact 480x196 client area; frame is the border overhead measured on
// entering the preview.
TEST(SessionWindowEvents, PreviewDetailsSwitchBetweenCompactAndSessionSizes) {
    SessionHarness h(L"window-details");
    h.mode = [](CMainWindow& w) { applyMode(w, Mode::Own); };
    QSize compactClient, detailsWindow, backWindow;
    QSize frame;
    bool maximized = false;
    h.step([&](CMainWindow& w) {
        w.EnterRemoteAppPreview(true);
        frame = w.m_frameExtra;
        RECT client{};
        GetClientRect(w.m_hWnd, &client);
        compactClient = QSize(client.right, client.bottom);
        SendMessageW(w.m_hWnd, WM_USER, 0, 0);
        maximized = IsZoomed(w.m_hWnd) != FALSE;
        detailsWindow = w.m_detailsSize;
        SendMessageW(w.m_hWnd, WM_USER, 1, 0);
        RECT window{};
        GetWindowRect(w.m_hWnd, &window);
        backWindow = QSize(window.right - window.left, window.bottom - window.top);
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0);
    });
    // The script is set after the step is queued; both are only used once run starts.
    h.standIn.SetEvents({"connect Connecting", "close Disconnected 1"});
    ASSERT_TRUE(h.run()) << h.standIn.Text();
    EXPECT_EQ(compactClient, QSize(480, 196));
    EXPECT_EQ(detailsWindow, frame + QSize(800, 600));
    EXPECT_TRUE(maximized);
    // Back in compact form, the maximum track size is the compact client size plus the frame, so
    // the window cannot be dragged larger than that.
    EXPECT_EQ(h.window().m_maxTrackSize, frame + QSize(480, 196));
    EXPECT_EQ(backWindow, frame + QSize(480, 196));
}

} // namespace
