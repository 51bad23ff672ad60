// The stand-in terminal server, its wtsapi32 and runonce stand-ins and the fake shell, seen from
// the client's side of the link: two processes (test and server) plus the session the server
// starts, all in this test's own prefix (the log-off cases run ExitWindowsEx in it).

#include "ServerHarness.h"

#include <SteadyClock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace harness;
using namespace testbed;

// Compared with the flags of kChannelEvent messages, which TestClient keeps in arrival order.
constexpr uint32_t kConnected = 1;    // CHANNEL_EVENT_CONNECTED
constexpr uint32_t kDisconnected = 3; // CHANNEL_EVENT_DISCONNECTED
constexpr uint32_t kTerminated = 4;   // CHANNEL_EVENT_TERMINATED
// TestServer::Wait returns 0xFFFFFFFF when the server still runs after this long, so a hung server
// fails the exit-code check instead of blocking the test.
constexpr DWORD kServerExitWaitMs = 20000;

// Each wchar_t is cut down to a char, so only plain ASCII text such as the shell names in the
// traces comes through unchanged.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class TestbedServer : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The logs are printed only for a failed test; ReadText yields an empty string for a file
        // it can't open, so a missing shell log prints as nothing.
        if (HasFailure()) {
            printf("--- server log\n%s--- fake shell log\n%s---\n", server.Log().c_str(),
                   ReadText(shellLog).c_str());
        }
    }

    // Sets shellLog as a side effect and uses the server's work folder, so it must run after
    // server.Start.
    std::wstring ShellCommand(const std::wstring& extra = std::wstring())
    {
        shellLog = server.Folder() + L"fakeshell.log";
        return L"VekFakeShell.exe --log \"" + shellLog + L"\" " + extra;
    }

    // A running session with the fake shell; its hello received.
    void StartSession(const std::wstring& serverOptions = std::wstring(), const std::wstring& shellOptions = std::wstring())
    {
        // ASSERT_* here only returns from this helper, which is why the tests wrap StartSession in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(server.Start(serverOptions)) << "the server did not start";
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.RequestSession(ShellCommand(shellOptions)));
        ASSERT_TRUE(client.WaitEvents(1));
        EXPECT_EQ(client.Events()[0], kConnected);
        // WaitPacket drops any other message before the hello; the hello's payload word 0 is the
        // opening count and word 1 the shell's process id.
        ASSERT_TRUE(client.WaitPacket(kFakeHello, &hello)) << "no hello from the fake shell";
        EXPECT_EQ(PayloadWord(hello, 0), 1u) << "first opening of the channel";
        // Kept so ExpectSessionEnded can check that the shell went with its session.
        shellPid = PayloadWord(hello, 1);
        ASSERT_TRUE(ProcessAlive(shellPid));
    }

    // EXPECT rather than ASSERT so a missing answer is reported and the test goes on; after a
    // timeout the answer is empty or holds the last skipped message, and PayloadWord reads 0 past
    // its end.
    std::vector<uint8_t> Ask(uint32_t type, const std::vector<uint32_t>& words = {})
    {
        std::vector<uint8_t> answer;
        EXPECT_TRUE(client.SendPacket(MakeWordPacket(type, words)));
        EXPECT_TRUE(client.WaitPacket(type, &answer, 35000)) << "no answer to " << type;
        return answer;
    }

    // The end as the client must see it, and the server and the session gone.
    void ExpectSessionEnded(uint32_t expectedFlags, DWORD expectedExit)
    {
        // Starts as a value the expected flags never have, so a flag that was never set can't
        // pass.
        uint32_t flags = 0xFFFFFFFF;
        ASSERT_TRUE(client.WaitSessionEnd(&flags)) << "no kSessionEnd";
        EXPECT_EQ(flags, expectedFlags);
        const std::vector<uint32_t> events = client.Events();
        // Earlier events, such as the first kConnected, may come before these; only the last two
        // are fixed.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], kDisconnected);
        EXPECT_EQ(events.back(), kTerminated);
        EXPECT_EQ(server.Wait(kServerExitWaitMs), expectedExit);
        // Stays 0 when the test never got a hello, and then there is no shell to wait for.
        if (shellPid) {
            EXPECT_TRUE(WaitProcessGone(shellPid, 5000)) << "the shell outlived its session";
        }
    }

    // Members are destroyed in reverse order, so ~TestClient closes the link and joins its reader
    // before ~TestServer terminates a server that is still running.
    TestServer server; // declared first: the client goes first
    TestClient client;
    std::wstring shellLog;
    std::vector<uint8_t> hello;
    DWORD shellPid = 0;
};

TEST_F(TestbedServer, EchoesPacketsOfEverySizeChunkByChunkBothWays)
{
    ASSERT_NO_FATAL_FAILURE(StartSession());
    // Header only, one chunk exactly, one byte over, several chunks, not whole words, the largest.
    const uint32_t sizes[] = {32, 1600, 1601, 3200, 4001, 9999, 16384};
    uint8_t seed = 0;
    uint32_t payloadBytes = 0;
    for (uint32_t size : sizes) {
        // Type and content differ per size: 1601 bytes gives type 1025, sent as a 1600-byte chunk
        // with FIRST and a 1-byte chunk with LAST; 32 gives 1056; 16384 gives 1108.
        const std::vector<uint8_t> sent = MakePacket(1024 + size % 100, size, ++seed);
        // Only the bytes after the 32-byte header count: 32 adds 0, 1601 adds 1569.
        payloadBytes += size - 32;
        ASSERT_TRUE(client.SendPacket(sent));
        std::vector<uint8_t> echoed;
        // NextPacket takes any type, so the echo must be the very next message; StartSession
        // already consumed the hello.
        ASSERT_TRUE(client.NextPacket(&echoed)) << "no echo of " << size << " bytes";
        EXPECT_TRUE(echoed == sent) << "echo of " << size << " bytes differs (got " << echoed.size() << ")";
    }
    // The reader thread checks each chunk's length, FIRST/LAST flags and total as it arrives; an
    // empty string means every chunk was well formed.
    EXPECT_EQ(client.ChunkFaults(), "");

    const std::vector<uint8_t> stats = Ask(kFakeStats);
    // Word 0 counts the packets the shell received, seven here.
    EXPECT_EQ(PayloadWord(stats, 0), static_cast<uint32_t>(sizeof(sizes) / sizeof(sizes[0])));
    // The hello and every echo: each write the shell issued was completed.
    EXPECT_EQ(PayloadWord(stats, 1), 1u + static_cast<uint32_t>(sizeof(sizes) / sizeof(sizes[0])));
    EXPECT_EQ(PayloadWord(stats, 2), payloadBytes);
    EXPECT_EQ(PayloadWord(stats, 4), 0u) << "no session notification yet";
}

TEST_F(TestbedServer, ChunksSentBeforeTheShellOpensTheChannelWaitForIt)
{
    // No WaitEvents or hello wait, so the packet is sent before the shell can have opened the
    // channel.
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.RequestSession(ShellCommand()));
    const std::vector<uint8_t> early = MakePacket(1030, 5000, 9);
    ASSERT_TRUE(client.SendPacket(early)); // the shell is not even started yet
    std::vector<uint8_t> first, second;
    // The hello must come first: the early chunks wait for the channel and reach the shell only
    // after it opens.
    ASSERT_TRUE(client.NextPacket(&first));
    ASSERT_TRUE(client.NextPacket(&second));
    EXPECT_EQ(TypeOf(first), kFakeHello);
    EXPECT_TRUE(second == early);
    shellPid = PayloadWord(first, 1);
}

TEST_F(TestbedServer, AHoldFileKeepsTheClientsDataFromTheSessionUntilItIsGone)
{
    const std::wstring hold = MakeWorkFolder() + L"hold";
    // The handle is closed at once; only the file's existence matters to the server.
    CloseHandle(CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    // The session's own messages still come: the shell's hello.
    ASSERT_NO_FATAL_FAILURE(StartSession(L"--hold-file \"" + hold + L"\""));
    const std::vector<uint8_t> first = MakePacket(1030, 700, 1), second = MakePacket(1031, 3300, 2);
    ASSERT_TRUE(client.SendPacket(first));
    ASSERT_TRUE(client.SendPacket(second));
    std::vector<uint8_t> echoed;
    // Neither packet may come back within 1.5 s while the hold file exists.
    EXPECT_FALSE(client.NextPacket(&echoed, 1500)) << "the shell echoed while the hold file existed";
    ASSERT_TRUE(DeleteFileW(hold.c_str()));
    ASSERT_TRUE(client.NextPacket(&echoed)) << "nothing reached the shell once the hold file was gone";
    EXPECT_TRUE(echoed == first);
    ASSERT_TRUE(client.NextPacket(&echoed));
    EXPECT_TRUE(echoed == second);
    EXPECT_NE(server.Log().find("client data held"), std::string::npos);
    EXPECT_NE(server.Log().find("client data released"), std::string::npos);
}

TEST_F(TestbedServer, SessionSurvivesDisconnectionsAndTheShellReopensTheChannel)
{
    ASSERT_NO_FATAL_FAILURE(StartSession());
    struct Leave {
        const char* how;
        bool announce; // kControlDisconnect first, else the link just breaks
    };
    const Leave leaves[] = {{"kControlDisconnect", true}, {"broken link", false}};
    // Matches the hello word 0 from StartSession; each resumed session must raise it by one.
    uint32_t opening = 1;
    for (const Leave& leave : leaves) {
        SCOPED_TRACE(leave.how);
        if (leave.announce) {
            ASSERT_TRUE(client.SendControl(kControlDisconnect));
        }
        // Close also joins the reader thread, so nothing from the old link arrives after this.
        client.Close();

        // A connection that does not resume the session is turned away.
        TestClient stranger;
        ASSERT_TRUE(stranger.Connect(server.Port()));
        // No reconnect setting, so this request does not resume the running session.
        ASSERT_TRUE(stranger.RequestSession(ShellCommand()));
        std::vector<uint8_t> none;
        EXPECT_FALSE(stranger.NextPacket(&none, 1500));
        // Checked after NextPacket has waited 1.5 s, long enough for the server to have closed
        // this link.
        EXPECT_TRUE(stranger.LinkEnded());
        EXPECT_TRUE(stranger.Events().empty());

        // The same session again: fresh channel, the shell opens it anew after WTS_REMOTE_CONNECT.
        client.Reset();
        ASSERT_TRUE(client.Connect(server.Port()));
        // true adds Reconnect=1 to the settings, asking for the existing session.
        ASSERT_TRUE(client.RequestSession(ShellCommand(), true));
        ASSERT_TRUE(client.WaitEvents(1));
        EXPECT_EQ(client.Events()[0], kConnected);
        std::vector<uint8_t> again;
        ASSERT_TRUE(client.WaitPacket(kFakeHello, &again));
        EXPECT_EQ(PayloadWord(again, 0), ++opening);
        // The shell process lives on; only the channel is opened anew.
        EXPECT_EQ(PayloadWord(again, 1), shellPid) << "the same shell process";

        // The seed follows the opening count, so each round's echo differs from the last.
        const std::vector<uint8_t> sent = MakePacket(1037, 2000, static_cast<uint8_t>(opening));
        ASSERT_TRUE(client.SendPacket(sent));
        std::vector<uint8_t> echoed;
        ASSERT_TRUE(client.NextPacket(&echoed));
        EXPECT_TRUE(echoed == sent);
    }
    const std::vector<uint8_t> stats = Ask(kFakeStats);
    // One disconnect and one connect per round of leaves, two rounds; ASSERT so the indexing below
    // stays inside the reported list.
    ASSERT_EQ(PayloadWord(stats, 4), 4u);
    const uint32_t expected[] = {WTS_REMOTE_DISCONNECT, WTS_REMOTE_CONNECT, WTS_REMOTE_DISCONNECT, WTS_REMOTE_CONNECT};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PayloadWord(stats, 5 + i), expected[i]) << "notification " << i;
    }
    EXPECT_EQ(client.ChunkFaults(), "");
}

// WTSLogoffSession through the stand-in, followed by what the shell does next.
class LogoffTest : public TestbedServer, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LogoffTest, WTSLogoffSessionEndsTheSessionAndEveryProcessInIt)
{
    // 0, kFakeLogoffThenExitWindows or kFakeLogoffThenExit: what the shell does after
    // WTSLogoffSession.
    const uint32_t then = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSession(L"--logoff-grace-ms 1500"));
    const std::vector<uint8_t> spawned = Ask(kFakeSpawn);
    // The child is checked below to go with the session, not only the shell.
    const DWORD childPid = PayloadWord(spawned, 0);
    ASSERT_NE(childPid, 0u);
    ASSERT_TRUE(ProcessAlive(childPid));

    const std::vector<uint8_t> logoff = Ask(kFakeLogoff, {then});
    // Word 0 is 1 on success; otherwise word 1 holds the error.
    EXPECT_EQ(PayloadWord(logoff, 0), 1u) << "WTSLogoffSession failed with " << PayloadWord(logoff, 1);
    // The server has no window: the shell's ExitWindowsEx(EWX_LOGOFF) leaves it to finish the end.
    ASSERT_NO_FATAL_FAILURE(ExpectSessionEnded(0, 0));
    EXPECT_TRUE(WaitProcessGone(childPid, 5000)) << "the shell's child outlived the session";
    // Only the ExitWindows instance makes the shell call ExitWindowsEx.
    if (then & kFakeLogoffThenExitWindows) {
        EXPECT_NE(ReadText(shellLog).find("ExitWindowsEx -> 1"), std::string::npos);
    }
    EXPECT_EQ(client.ChunkFaults(), "");
}

std::string ThenName(const ::testing::TestParamInfo<uint32_t>& info)
{
    // Gives each instance a readable suffix instead of its index.
    return info.param == 0 ? "StaysRunning" : info.param == kFakeLogoffThenExitWindows ? "ExitWindows" : "Exits";
}

INSTANTIATE_TEST_SUITE_P(Then, LogoffTest, ::testing::Values(0u, kFakeLogoffThenExitWindows, kFakeLogoffThenExit),
                         ThenName);

TEST_F(TestbedServer, CountingShellLogsOffOnTheConfiguredPacketType)
{
    // PKT_DODISCONNECT's code stands for "the packet after which the shell ends the session".
    ASSERT_NO_FATAL_FAILURE(StartSession(L"--frame-ms 0 --logoff-grace-ms 500", L"--mode count --logoff-on 1042"));
    // Type 1030 is counted, not echoed, by the counting shell.
    ASSERT_TRUE(client.SendPacket(MakePacket(1030, 700)));
    std::vector<uint8_t> echoed;
    EXPECT_FALSE(client.NextPacket(&echoed, 1000)) << "the counting shell echoed";
    const std::vector<uint8_t> stats = Ask(kFakeStats);
    // Shows the first packet did reach the shell though nothing came back.
    EXPECT_EQ(PayloadWord(stats, 0), 1u);
    // A header-only packet of the configured type 1042 makes the shell end the session.
    ASSERT_TRUE(client.SendPacket(MakePacket(1042, 32)));
    ASSERT_NO_FATAL_FAILURE(ExpectSessionEnded(0, 0));
}

TEST_F(TestbedServer, TheShellExitingEndsTheSession)
{
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_TRUE(client.SendPacket(MakeWordPacket(kFakeExit, {7})));
    ASSERT_NO_FATAL_FAILURE(ExpectSessionEnded(0, 0));
}

TEST_F(TestbedServer, TheClientLoggingOffEndsTheSession)
{
    ASSERT_NO_FATAL_FAILURE(StartSession());
    ASSERT_TRUE(client.SendControl(kControlLogoff));
    ASSERT_NO_FATAL_FAILURE(ExpectSessionEnded(0, 0));
}

TEST_F(TestbedServer, ASessionDoesNotOutliveAKilledServer)
{
    // What keeps a failed test from leaving the session's processes behind.
    ASSERT_NO_FATAL_FAILURE(StartSession(L"--frame-ms 0"));
    // The child pid is taken now because the session's processes must be gone after the kill.
    const DWORD childPid = PayloadWord(Ask(kFakeSpawn), 0);
    ASSERT_NE(childPid, 0u);
    // Kill waits up to 5 s for the server itself; the shell and child get 5 s more each.
    server.Kill();
    EXPECT_TRUE(WaitProcessGone(shellPid, 5000)) << "the shell survived its server";
    EXPECT_TRUE(WaitProcessGone(childPid, 5000)) << "the shell's child survived the server";
}

TEST_F(TestbedServer, FramesShowTheSessionDisplay)
{
    ASSERT_NO_FATAL_FAILURE(StartSession(L"--frame-ms 100"));
    // Any non-empty frame first, so the display is up before the window is asked for.
    ASSERT_TRUE(client.WaitFrame([](const Frame& f) { return f.width > 0 && f.height > 0; }, 5000))
        << "no frame at all";
    // RGB(255, 0, 0) is the COLORREF 0x0000FF, but Pixel reads BGRX bytes and gives 0xRRGGBB, so
    // red shows as 0xFF0000; the checks below fit a window at (100, 120), 200 wide and 150 high,
    // covering x 100–299 and y 120–269.
    const std::vector<uint8_t> shown = Ask(kFakeWindow, {100, 120, 200, 150, RGB(255, 0, 0)});
    ASSERT_NE(PayloadWord(shown, 0), 0u);
    // Inside the window red, just outside it not.
    const bool seen = client.WaitFrame(
        [](const Frame& f) {
            // The size check comes first so every Pixel call stays inside the pixel buffer.
            return f.width >= 400 && f.height >= 400 && f.Pixel(200, 195) == 0xFF0000 && f.Pixel(110, 125) == 0xFF0000 &&
                   f.Pixel(290, 265) == 0xFF0000 && f.Pixel(305, 195) != 0xFF0000;
        },
        8000);
    EXPECT_TRUE(seen) << "the fake shell's red window never showed in a frame";
    EXPECT_EQ(client.ChunkFaults(), "");
}

TEST_F(TestbedServer, RunOnceIsFoundBesideTheShellAndRecordsItsRun)
{
    // The server's environment passes to the session and so to runonce.exe.
    const std::wstring marker = MakeWorkFolder() + L"runonce.marker";
    // Set before Start so the server process inherits them; cleared right after, before any
    // ASSERT, so a failed start does not leave them set for later tests.
    SetEnvironmentVariableW(L"VEK_RUNONCE_MARKER", marker.c_str());
    SetEnvironmentVariableW(L"VEK_RUNONCE_SLEEP_MS", L"700");
    const bool started = server.Start(L"--frame-ms 0");
    SetEnvironmentVariableW(L"VEK_RUNONCE_MARKER", nullptr);
    SetEnvironmentVariableW(L"VEK_RUNONCE_SLEEP_MS", nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.RequestSession(ShellCommand()));
    // No WaitEvents here: only the hello is needed before asking.
    ASSERT_TRUE(client.WaitPacket(kFakeHello, &hello));
    shellPid = PayloadWord(hello, 1);

    // Unsigned subtraction of the two readings still gives the right difference if the counter
    // wraps in between.
    const DWORD before = SteadyMs();
    const std::vector<uint8_t> ran = Ask(kFakeRunOnce);
    const DWORD took = SteadyMs() - before;
    EXPECT_EQ(PayloadWord(ran, 0), 1u) << "ShellExecuteExW(runonce.exe) failed with " << PayloadWord(ran, 2);
    EXPECT_EQ(PayloadWord(ran, 1), 0u) << "runonce's exit code";
    // runonce sleeps 700 ms as set above, so a shorter wait means the shell did not wait for it.
    EXPECT_GE(took, 700u) << "the shell did not wait for runonce";
    const std::string text = ReadText(marker);
    EXPECT_NE(text.find("started "), std::string::npos) << text;
    EXPECT_NE(text.find(" /AlternateShellStartup\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("finished "), std::string::npos) << text;
}

TEST_F(TestbedServer, ListsProcessesThroughTheStandIn)
{
    ASSERT_NO_FATAL_FAILURE(StartSession(L"--frame-ms 0"));
    const std::vector<uint8_t> listed = Ask(kFakeProcesses);
    EXPECT_EQ(PayloadWord(listed, 0), 1u);
    // More than one process listed, so not just the shell itself.
    EXPECT_GT(PayloadWord(listed, 1), 1u);
    EXPECT_EQ(PayloadWord(listed, 2), 1u) << "the shell is not listed under its name";
}

TEST_F(TestbedServer, RefusesShellsItMustNotStart)
{
    struct Case {
        const wchar_t* shell;
        uint32_t error;
    };
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring outside = std::wstring(system) + L"\\notepad.exe";
    // A shell from the system folder is refused with ERROR_ACCESS_DENIED, a missing one with
    // ERROR_FILE_NOT_FOUND.
    const Case cases[] = {{outside.c_str(), ERROR_ACCESS_DENIED}, {L"NoSuchShell.exe", ERROR_FILE_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.shell));
        // A fresh server and client per case; both are destroyed at the end of each iteration.
        TestServer refusing;
        ASSERT_TRUE(refusing.Start(L"--frame-ms 0"));
        TestClient refused;
        ASSERT_TRUE(refused.Connect(refusing.Port()));
        ASSERT_TRUE(refused.RequestSession(c.shell));
        uint32_t flags = 0;
        // For a refused shell the session end's flags carry the Win32 error.
        ASSERT_TRUE(refused.WaitSessionEnd(&flags));
        EXPECT_EQ(flags, c.error);
        // The server ends with exit code 3 after refusing a shell, unlike 0 after a session that
        // ran.
        EXPECT_EQ(refusing.Wait(kServerExitWaitMs), 3u);
    }
}

} // namespace
