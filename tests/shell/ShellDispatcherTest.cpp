// The shell's packet dispatcher in process: what each client packet does, and that a packet too
// short for its code's layout changes nothing (and still ends a disconnect grace time). The
// connection records what the shell sends. Changes desktop settings: runs in its own prefix.
#include "ShellTestSupport.h"

#include "ShellLaunch.h"
#include "ShellPackets.h"
#include "ShellState.h"

#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WorkAreaPackets.h>

#include <verify/VekVerify.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Callback message number carried in the tray packets; Pump(kCallbackMessage) reports whether the
// shell posted it to the target window.
constexpr UINT kCallbackMessage = WM_APP + 7;

// Keeps the low 32 bits of the handle, which is how these tests put a window into a one-word
// packet field.
uint32_t Low32(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }

std::mutex g_launchLock;
// Launches the queue hands to RecordLaunch instead of starting programs; every access, including
// the reads in the tests, holds g_launchLock.
std::vector<LaunchEntry> g_launches;
bool RecordLaunch(const LaunchEntry& entry)
{
    std::lock_guard<std::mutex> lock(g_launchLock);
    g_launches.push_back(entry);
    // Returning true reports the launch as started.
    return true;
}

class ShellDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets first, so the short-packet test can compare against the reset values (workArea[2]
        // of 0, backgroundColor 0xff00ff).
        ResetShellStateForTests();
        connection = new RecordingConnection();
        // The handler given to the connection is OnShellPacket, and a return of 1 is required; an
        // initialised connection counts as connected, which the disconnect tests change with
        // Close.
        ASSERT_EQ(connection->Init(nullptr, &OnShellPacket, nullptr, 3), 1);
        Shell().connection = connection;
        thread = new Thread();
        ASSERT_TRUE(thread->Start());
        // The shell's task thread must be a started thread before any packet is dispatched.
        Shell().taskThread = thread;
        TheExecutionQueue().ResetForTests();
        // From here on, the queue passes launches to RecordLaunch, so no program starts during
        // these tests.
        TheExecutionQueue().SetExecutorForTests(&RecordLaunch);
        {
            std::lock_guard<std::mutex> lock(g_launchLock);
            g_launches.clear();
        }
        // The window is made once in SetUpTestSuite; if that failed, every test stops here.
        ASSERT_NE(window, nullptr);
        // The window outlives each test, so an earlier minimise is undone; the short-packet test
        // expects it not iconic.
        ShowWindow(window, SW_RESTORE);
        // Drains messages left from before, so later Pump checks see only what this test's packets
        // caused.
        Pump();
    }
    void TearDown() override
    {
        // The thread stops before the state is reset, so no queued task runs against state being
        // torn down.
        thread->Stop();
        ResetShellStateForTests();
        TheExecutionQueue().SetExecutorForTests(nullptr);
        TheExecutionQueue().ResetForTests();
        delete connection;
    }

    void Dispatch(uint32_t code, const Bytes& payload, uint32_t version = kPacketVersion)
    {
        // The packet is handed to OnShellPacket directly, as the connection would hand it; Release
        // then drops the reference ReceivedPacket returned.
        Packet* packet = ReceivedPacket(code, payload, version);
        OnShellPacket(packet, nullptr);
        packet->Release();
    }
    // A null packet, which the version test uses to stand for a peer of another packet version.
    void DispatchNull() { OnShellPacket(nullptr, nullptr); }

    // Removes this thread's pending messages; true when one with the message number was among them.
    bool Pump(UINT wanted = 0, MSG* found = nullptr)
    {
        bool seen = false;
        MSG message;
        // With a null window and a range of 0 to 0, every message of this thread is taken.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (wanted && message.message == wanted) {
                seen = true;
                if (found)
                    *found = message;
                continue; // not dispatched: WM_CLOSE would destroy the window
            }
            DispatchMessageW(&message);
        }
        return seen;
    }

    void StartPendingDisconnect()
    {
        // A 60-second grace time cannot run out during a test, so HasPending turning false can
        // only come from the dispatcher cancelling it.
        DoDisconnectTask* task = new DoDisconnectTask(GetTickCount(), 60000);
        Shell().pendingDisconnect.Set(task);
    }

    // One target window for the whole suite: destroying a visible top-level window costs Wine
    // two seconds without a window manager.
    static void SetUpTestSuite()
    {
        // A STATIC window needs no class registration; it is visible so it can be minimised,
        // restored and brought to the foreground.
        window = CreateWindowExW(0, L"STATIC", L"dispatcher target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                 100, nullptr, nullptr, nullptr, nullptr);
    }
    static void TearDownTestSuite() { DestroyWindow(window); }

    RecordingConnection* connection = nullptr;
    Thread* thread = nullptr;
    static HWND window;
};

HWND ShellDispatcherTest::window = nullptr;

// Each code with a payload too short by at least one word: no effect at all, but the pending
// disconnect grace time still ends.
TEST_F(ShellDispatcherTest, ShortPacketsAreDroppedWithoutEffect)
{
    const uint32_t w = Low32(window);
    // Three words where PKT_EXECUTE expects the app struct's full block.
    Bytes truncatedExecute = Words({64, 0x41, 0});
    struct Row {
        uint32_t code;
        Bytes payload;
    };
    const Row rows[] = {
        {PKT_WINDOW_CLOSE, {}},
        {PKT_WINDOW_ACTIVATE, {}},
        {PKT_WORKAREA, Words({0, 0, 100})},
        {PKT_DISCONNECT, {}},
        {PKT_EXECUTE, truncatedExecute},
        {PKT_EXECUTE, Words({2})},
        {PKT_POPUPSYSTEMMENU, Words({w, 5})},
        {PKT_HELLO, Words({1, 2, 3, 4, 5, 6, 1, 4})},
        {PKT_TRAY_MESSAGE, Words({w, kCallbackMessage, 3, 1, WM_RBUTTONUP, 0})},
        {PKT_BACKGROUND_COLOR, {}},
        {PKT_TRAY_GETRECT, Words({1, 2, 3, 4, w, 7, 0, 0, 0, 0})},
        {PKT_WINDOW_MINIMIZE, Words({w})},
        {PKT_TASKBAR_CREATED, {}},
        {PKT_TRAY_RESULT, Words({0, 0, w, 7, 0, 0, 0, 0})},
    };
    // Both are set away from the reset values, so a short TASKBAR_CREATED (which can clear
    // taskbarAlive) or POPUPSYSTEMMENU (which sets lastPollTick to 0) would show.
    Shell().taskbarAlive = true;
    Shell().lastPollTick = 1234;
    for (const Row& row : rows) {
        SCOPED_TRACE(PacketCodeName(row.code));
        // A fresh grace time for each row, so each row proves the cancellation separately.
        StartPendingDisconnect();
        Dispatch(row.code, row.payload);
        EXPECT_FALSE(Shell().pendingDisconnect.HasPending());
        EXPECT_TRUE(connection->Sent().empty());
        EXPECT_FALSE(Shell().helloReceived);
        EXPECT_FALSE(Shell().gate.IsOpen());
        EXPECT_EQ(Shell().workArea[2], 0);
        EXPECT_EQ(Shell().backgroundColor, 0xff00ffu);
        EXPECT_TRUE(Shell().taskbarAlive);
        EXPECT_EQ(Shell().lastPollTick, 1234u);
        EXPECT_EQ(TheExecutionQueue().Count(), 0u);
        EXPECT_EQ(gTimeToExit, 0);
        EXPECT_FALSE(Pump(kCallbackMessage));
        EXPECT_FALSE(IsIconic(window));
    }
}

// Codes the shell does not handle change nothing but still end a grace time.
TEST_F(ShellDispatcherTest, UnknownAndClientOnlyCodesOnlyCancelAPendingDisconnect)
{
    // Besides codes the shell does not handle, 1050 and 5000 stand for arbitrary numbers; each
    // gets the same three-word payload.
    for (uint32_t code : std::vector<uint32_t>{PKT_NULL, PKT_UPDATE_BEGIN, PKT_WINDOW_ICON, PKT_TRAY_ADD, 1050, 5000}) {
        StartPendingDisconnect();
        Dispatch(code, Words({1, 2, 3}));
        EXPECT_FALSE(Shell().pendingDisconnect.HasPending()) << code;
        EXPECT_TRUE(connection->Sent().empty()) << code;
        EXPECT_EQ(gTimeToExit, 0) << code;
    }
}

TEST_F(ShellDispatcherTest, WorkAreaIsBoundedByTheSessionsOwn)
{
    RECT own = {};
    // Read first, so the desktop setting can be put back at the end.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &own, 0));
    // Each edge lies outside the session's own area and is clamped to it; for example, left
    // own.left - 100 becomes own.left.
    Dispatch(PKT_WORKAREA, Payload(WorkArea{own.left - 100, own.top - 5, own.right + 300, own.bottom + 1}));
    EXPECT_EQ(Shell().workArea[0], own.left);
    EXPECT_EQ(Shell().workArea[1], own.top);
    EXPECT_EQ(Shell().workArea[2], own.right);
    EXPECT_EQ(Shell().workArea[3], own.bottom);

    const WorkArea smaller{own.left + 10, own.top + 20, own.right - 30, own.bottom - 40};
    Dispatch(PKT_WORKAREA, Payload(smaller));
    EXPECT_EQ(Shell().workArea[0], smaller.left);
    EXPECT_EQ(Shell().workArea[1], smaller.top);
    EXPECT_EQ(Shell().workArea[2], smaller.right);
    EXPECT_EQ(Shell().workArea[3], smaller.bottom);
    RECT now = {};
    // The dispatcher applies the accepted area to the desktop as well as storing it.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &now, 0);
    EXPECT_EQ(now.right, smaller.right);
    EXPECT_EQ(now.bottom, smaller.bottom);
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &own, 0);
}

TEST_F(ShellDispatcherTest, BackgroundColourBelowTwoToTheTwentyFourIsTaken)
{
    Dispatch(PKT_BACKGROUND_COLOR, Payload(BackgroundColor{0xFFFFFF}));
    EXPECT_EQ(Shell().backgroundColor, 0xFFFFFFu);
    // 0x1000000 is 2 to the 24th, the first value refused, so the stored colour stays 0xFFFFFF.
    Dispatch(PKT_BACKGROUND_COLOR, Payload(BackgroundColor{0x1000000}));
    EXPECT_EQ(Shell().backgroundColor, 0xFFFFFFu);
    Dispatch(PKT_BACKGROUND_COLOR, Payload(BackgroundColor{0x123456}));
    EXPECT_EQ(Shell().backgroundColor, 0x123456u);
}

TEST_F(ShellDispatcherTest, WindowRequestsReachTheWindow)
{
    const uint32_t w = Low32(window);
    Dispatch(PKT_WINDOW_CLOSE, Payload(WindowTarget{w}));
    // Pump takes WM_CLOSE without dispatching it, so the window survives for the later tests.
    EXPECT_TRUE(Pump(WM_CLOSE));
    EXPECT_TRUE(IsWindow(window));
    // Window word 0 sends nothing.
    Dispatch(PKT_WINDOW_CLOSE, Payload(WindowTarget{0}));
    EXPECT_FALSE(Pump(WM_CLOSE));

    Dispatch(PKT_WINDOW_MINIMIZE, Payload(WindowMinimize{w, WindowMinimize::kMinimize}));
    // Polled while pumping, because the minimise does not show at once.
    EXPECT_TRUE(WaitUntil([&] { Pump(); return IsIconic(window) != FALSE; }, 2000));
    // A mode that is neither kMinimize nor kRestore changes nothing.
    Dispatch(PKT_WINDOW_MINIMIZE, Payload(WindowMinimize{w, 7}));
    Pump();
    EXPECT_TRUE(IsIconic(window));
    Dispatch(PKT_WINDOW_MINIMIZE, Payload(WindowMinimize{w, WindowMinimize::kRestore}));
    EXPECT_TRUE(WaitUntil([&] { Pump(); return IsIconic(window) == FALSE; }, 2000));
}

TEST_F(ShellDispatcherTest, TrayMessagesMoveTheCursorOnlyBeforeVersion4)
{
    const uint32_t w = Low32(window);
    struct Row {
        uint32_t version;
        uint32_t lParam;
        bool moves;
    };
    // Version 4 never moves the cursor; below 4, only right-button down or up moves it, and
    // version 0 counts as below 4.
    const Row rows[] = {{4, WM_RBUTTONUP, false}, {3, WM_RBUTTONUP, true}, {3, WM_RBUTTONDOWN, true},
                        {3, WM_LBUTTONUP, false}, {0, WM_RBUTTONDOWN, true}};
    for (const Row& row : rows) {
        // Trace key, for example version 3 with WM_RBUTTONUP (0x205) gives 3517.
        SCOPED_TRACE(row.version * 1000 + row.lParam);
        // A known start point, so a move to (120, 90) is visible.
        SetCursorPos(20, 30);
        POINT before = {};
        GetCursorPos(&before);
        Dispatch(PKT_TRAY_MESSAGE, Payload(TrayMessage{w, kCallbackMessage, row.version, 9, row.lParam, 120, 90}));
        POINT after = {};
        GetCursorPos(&after);
        if (row.moves) {
            EXPECT_EQ(after.x, 120);
            EXPECT_EQ(after.y, 90);
        } else {
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.y, before.y);
        }
        MSG message = {};
        // The callback message is posted in every row, whether or not the cursor moved.
        ASSERT_TRUE(Pump(kCallbackMessage, &message));
        EXPECT_EQ(message.hwnd, window);
        EXPECT_EQ(message.wParam, 9u);
        EXPECT_EQ(static_cast<uint32_t>(message.lParam), row.lParam);
    }
}

TEST_F(ShellDispatcherTest, TaskbarCreatedSetsAndClearsTheAliveFlag)
{
    Dispatch(PKT_TASKBAR_CREATED, Payload(TaskbarCreated{0}));
    EXPECT_FALSE(Shell().taskbarAlive);
    Dispatch(PKT_TASKBAR_CREATED, Payload(TaskbarCreated{1}));
    EXPECT_TRUE(Shell().taskbarAlive);
}

TEST_F(ShellDispatcherTest, SystemMenuOfTheForegroundWindowOpensAtTheWorkAreaBottom)
{
    // The menu is opened only for the foreground window.
    SetForegroundWindow(window);
    ASSERT_EQ(GetForegroundWindow(), window);
    Shell().workArea[3] = 700;
    Shell().lastPollTick = 1234;
    Dispatch(PKT_POPUPSYSTEMMENU, Payload(PopupSystemMenu{Low32(window), 55, 3}));
    MSG message = {};
    // The test looks for message 0x313 on the window; its lParam packs x in the low word and y in
    // the high word.
    ASSERT_TRUE(Pump(0x313, &message));
    EXPECT_EQ(LOWORD(message.lParam), 55);
    EXPECT_EQ(HIWORD(message.lParam), 700) << "the client's y is not used";
    // Opening the menu sets lastPollTick to 0.
    EXPECT_EQ(Shell().lastPollTick, 0u);
}

TEST_F(ShellDispatcherTest, HelloReplySetsTheClientsValuesAndAsksForTheWorkArea)
{
    DialogWatcher watcher; // in case the shell initialisation cannot start its program
    // Set so that the work-area request can be checked to carry the shell's colour.
    Shell().backgroundColor = 0x204060;
    ClientHello hello;
    hello.startOptions = 6;
    hello.notifyIconVersion = 4;
    hello.windows7 = 1;
    Dispatch(PKT_HELLO, Payload(hello));
    EXPECT_TRUE(Shell().helloReceived);
    EXPECT_EQ(Shell().startOptions, 6u);
    EXPECT_EQ(Shell().notifyIconVersion, 4u);
    EXPECT_TRUE(Shell().clientIsWindows7);
    EXPECT_TRUE(Shell().gate.IsOpen());
    // The work-area request comes first; the announcements of the session's windows follow it.
    const std::vector<Bytes> sent = connection->Sent();
    ASSERT_GE(sent.size(), 1u);
    // The request carries 0x204060, the colour set above.
    EXPECT_EQ(sent[0], EncodePacketBytes(PKT_GETWORKAREA, Payload(WorkAreaRequest{0x204060})));

    // Only exactly 1 means Windows 7.
    hello.windows7 = 2;
    // 2 is not 1, so the flag is cleared again.
    Dispatch(PKT_HELLO, Payload(hello));
    EXPECT_FALSE(Shell().clientIsWindows7);
}

TEST_F(ShellDispatcherTest, APeerOfAnotherVersionEndsTheSessionOnlyBeforeTheHello)
{
    // Before the hello, a null packet sets gTimeToExit to 1.
    DispatchNull();
    EXPECT_EQ(gTimeToExit, 1);
    // Cleared, so the second null dispatch can be seen to leave it at 0.
    gTimeToExit = 0;
    Shell().helloReceived = true;
    DispatchNull();
    EXPECT_EQ(gTimeToExit, 0);
}

TEST_F(ShellDispatcherTest, DoDisconnectEndsTheSessionOnlyWhileConnected)
{
    // A closed connection is not connected, so PKT_DODISCONNECT is ignored.
    connection->Close();
    Dispatch(PKT_DODISCONNECT, {});
    EXPECT_EQ(gTimeToExit, 0);
    // Reopening makes the same packet end the session.
    connection->Init(nullptr, &OnShellPacket, nullptr, 3);
    Dispatch(PKT_DODISCONNECT, {});
    EXPECT_EQ(gTimeToExit, 1);
}

TEST_F(ShellDispatcherTest, DisconnectIsAnsweredAndEndsTheSessionAfterTheGraceTime)
{
    // A 150 ms grace time; the reply is an empty PKT_DISCONNECT sent at once.
    Dispatch(PKT_DISCONNECT, Payload(DisconnectRequest{150}));
    EXPECT_EQ(connection->SentTypes(), std::vector<uint32_t>{PKT_DISCONNECT});
    EXPECT_EQ(connection->Sent()[0], EncodePacketBytes(PKT_DISCONNECT, {}));
    EXPECT_TRUE(Shell().pendingDisconnect.HasPending());
    EXPECT_EQ(gTimeToExit, 0);
    // The grace time ends the session well within 3 s.
    EXPECT_TRUE(WaitUntil([] { return gTimeToExit == 1; }, 3000));
    EXPECT_FALSE(Shell().pendingDisconnect.HasPending());
}

TEST_F(ShellDispatcherTest, APacketWithinTheGraceTimeKeepsTheShellRunning)
{
    Dispatch(PKT_DISCONNECT, Payload(DisconnectRequest{400}));
    Sleep(50); // the packet comes some time into the grace time
    Dispatch(PKT_UPDATE_BEGIN, {});
    EXPECT_FALSE(Shell().pendingDisconnect.HasPending());
    // What is tested is a span: the grace time runs out in it, and the session must not end.
    Sleep(900);
    EXPECT_EQ(gTimeToExit, 0);
    // A second PKT_DISCONNECT cancels the first and starts its own grace time.
    Dispatch(PKT_DISCONNECT, Payload(DisconnectRequest{400}));
    // The 400 ms request is replaced; the 100 ms one ends the session.
    Dispatch(PKT_DISCONNECT, Payload(DisconnectRequest{100}));
    EXPECT_TRUE(WaitUntil([] { return gTimeToExit == 1; }, 3000));
}

TEST_F(ShellDispatcherTest, DisconnectOnAnInactiveConnectionStartsNothing)
{
    connection->Close();
    // Inactive: no reply is sent and no task starts.
    Dispatch(PKT_DISCONNECT, Payload(DisconnectRequest{1}));
    EXPECT_TRUE(connection->Sent().empty());
    EXPECT_FALSE(Shell().pendingDisconnect.HasPending());
    Sleep(200); // a span in which a grace time of 1 ms would end the session
    EXPECT_EQ(gTimeToExit, 0);
}

// An app struct made by the client's library: held while the shell initialises, started with the
// program's folder as its working directory and no parameters for empty arguments.
TEST_F(ShellDispatcherTest, ExecuteHoldsTheLaunchWhileTheShellInitialises)
{
    // The returned generation ties FinishInitialisation to this run; until then launches are held.
    const uint32_t generation = TheExecutionQueue().BeginInitialisation();
    const char rdp[] = "remoteapplicationprogram:s:C:\\apps\\tool.exe\r\n";
    // A one-line .rdp text naming the program; sizeof rdp - 1 leaves out the terminating zero.
    AppStruct* appStruct = FillAppStruct(rdp, sizeof rdp - 1);
    ASSERT_NE(appStruct, nullptr);
    // The first appStruct->size bytes are copied before the struct is freed.
    const Bytes block(reinterpret_cast<const uint8_t*>(appStruct), reinterpret_cast<const uint8_t*>(appStruct) + appStruct->size);
    FreeAppstruct(appStruct);
    Dispatch(PKT_EXECUTE, Payload(ExecuteRequest{block}));
    // Held in the queue, with the executor not called yet.
    EXPECT_EQ(TheExecutionQueue().Count(), 1u);
    {
        std::lock_guard<std::mutex> lock(g_launchLock);
        EXPECT_TRUE(g_launches.empty());
    }
    // Finishing this same generation makes the queue done, and RunAll then starts what was held.
    TheExecutionQueue().FinishInitialisation(generation);
    TheExecutionQueue().RunAll();
    std::lock_guard<std::mutex> lock(g_launchLock);
    ASSERT_EQ(g_launches.size(), 1u);
    EXPECT_EQ(g_launches[0].program, L"C:\\apps\\tool.exe");
    EXPECT_FALSE(g_launches[0].parameters.has_value());
    ASSERT_TRUE(g_launches[0].directory.has_value());
    // The working directory is the program's folder, ending in a backslash.
    EXPECT_EQ(*g_launches[0].directory, L"C:\\apps\\");
}

TEST_F(ShellDispatcherTest, ExecuteWithAMalformedAppStructLaunchesNothing)
{
    // The queue is done, so a parsed launch would start at once; an empty g_launches shows the
    // struct was refused, not held.
    TheExecutionQueue().MarkDone();
    // The size word is within the payload, but the program's text has no zero unit before it.
    Bytes block = {12, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0};
    Dispatch(PKT_EXECUTE, Payload(ExecuteRequest{block}));
    std::lock_guard<std::mutex> lock(g_launchLock);
    EXPECT_TRUE(g_launches.empty());
}

} // namespace
