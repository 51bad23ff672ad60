// VekSeamless.dll's local windows, clip region and shutdown, driven as the RDP client and the
// session shell drive it: loaded by path, fed window packets through the fake channel, with a
// scripted session window ("TscShellContainerClass", full screen at 0, 0) on this thread and the
// real VekDwh hosting the dummy taskbar windows. Each test loads the DLL afresh.
#include "TestWindows.h"
#include "WindowsTestSupport.h"

#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/WorkAreaPackets.h>

#include <SteadyClock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr uint32_t kGraceTime = 33;
const char kModule[] = "C:\\Program Files\\Remote\\notepad.exe";

ShellHello MakeShellHello()
{
    ShellHello hello;
    hello.sessionGuid.data1 = 0x0BADF00D;
    hello.graceTime = kGraceTime;
    hello.startOptions = 5;
    return hello;
}

std::vector<std::wstring> Names(const std::vector<ScriptedSessionWindow::Call>& calls,
                                std::initializer_list<const wchar_t*> wanted)
{
    std::vector<std::wstring> names;
    for (const ScriptedSessionWindow::Call& call : calls)
        for (const wchar_t* name : wanted)
            if (call.name == name)
                names.push_back(call.name);
    return names;
}

std::vector<WrittenPacket> WrittenOfType(uint32_t type)
{
    std::vector<WrittenPacket> found;
    for (WrittenPacket& packet : FakeRdpClient::Get().Written())
        if (packet.header.type == type)
            found.push_back(std::move(packet));
    return found;
}

// VirtualChannelExit on a thread of its own that owns a message-only window. A probe sent to the
// window is answered only while the thread waits answering sent messages: with the exit mutex
// free, that is first the exit's wait for task thread 1, which it makes holding the mutex.
struct ProbedExit {
    BOOL(WINAPI* exit)();
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> probed{false};
    BOOL result = FALSE;
};

LRESULT CALLBACK ExitProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        reinterpret_cast<ProbedExit*>(GetWindowLongPtrW(window, GWLP_USERDATA))->probed = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI CallProbedExit(LPVOID param)
{
    ProbedExit* call = static_cast<ProbedExit*>(param);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &ExitProbeProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VekExitProbe";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"VekExitProbe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(call));
    call->window = window;
    call->result = call->exit();
    DestroyWindow(window);
    return 0;
}

class LocalWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetClientSetting(L"DisconnectTimeout", L"400"));
        ASSERT_TRUE(SetClientSetting(L"LocalUpdateTime", L"20"));
        // Data 0 names a class that never hides remote windows; any other value does not.
        ASSERT_TRUE(SetIgnoreClass(L"VekTestIgnored", 0));
        ASSERT_TRUE(SetIgnoreClass(L"VekTestCounted", 1));
        Load();
    }

    void TearDown() override
    {
        Unload();
        EXPECT_TRUE(WaitForProcessesToEnd(ChildProcessesNamed(L"VekDwh.exe"), 3 * kWaitMs));
    }

    void Load()
    {
        FakeRdpClient::Get().Reset();
        m_window.reset(new ScriptedSessionWindow());
        m_plugin.reset(new LoadedPlugin(BinFolder() + L"VekSeamless.dll"));
        ASSERT_TRUE(m_plugin->Loaded());
    }

    // The plug-in is left and unloaded after its window is gone; VekDwh ends by its watchdog.
    void Unload()
    {
        if (!m_plugin)
            return;
        m_plugin->VirtualChannelExit();
        FakeRdpClient::Get().StopCompleter();
        m_window.reset();
        m_plugin.reset();
    }

    HWND Session() const { return m_window->Handle(); }

    void Start()
    {
        CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
        ASSERT_TRUE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, &points));
        FakeRdpClient::Get().Connected();
        Greet();
    }

    // What the shell sends on every connection: hello, then the work-area request.
    void Greet()
    {
        const size_t before = FakeRdpClient::Get().WrittenCount();
        Send(MakePacket(PKT_HELLO, MakeShellHello()));
        ASSERT_TRUE(FakeRdpClient::Get().WaitForWritten(before + 1, kWaitMs)) << "hello reply";
        Send(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}));
        ASSERT_TRUE(FakeRdpClient::Get().WaitForWritten(before + 2, kWaitMs)) << "work area";
    }

    void Send(const Bytes& packet) { FakeRdpClient::Get().Deliver(packet); }

    void Batch(std::initializer_list<Bytes> changes)
    {
        Send(MakeEmptyPacket(PKT_UPDATE_BEGIN));
        for (const Bytes& change : changes)
            Send(change);
        Send(MakeEmptyPacket(PKT_UPDATE_END));
    }

    // Announces a remote window with its title and rectangle; its dummy window once it has the title.
    HWND Open(uint32_t window, const std::string& title, const RECT& rect, uint32_t exStyle = 0, uint32_t known = 0,
              DWORD timeoutMs = kWaitMs)
    {
        Send(WindowNewPacket(window, kModule, known));
        Send(WindowTitlePacket(window, title));
        Batch({WindowChangedPacket(window, rect, WindowChanged::kNew, false, true, exStyle)});
        const std::wstring expected = std::wstring(title.begin(), title.end()) + L" (Remote)";
        HWND dummy = nullptr;
        PumpUntil([&] { return (dummy = DummyTitled(expected)) != nullptr; }, timeoutMs);
        return dummy;
    }

    void Close(uint32_t window)
    {
        Send(WindowChangedPacket(window, RECT{}, WindowChanged::kGone));
        Send(WindowClosePacket(window));
        Send(MakeEmptyPacket(PKT_UPDATE_END));
    }

    bool WaitShows(std::initializer_list<RECT> rects)
    {
        HRGN expected = RegionOf(rects);
        const bool shown = PumpUntil([&] { return ShowsExactly(Session(), expected); }, kWaitMs);
        DeleteObject(expected);
        return shown;
    }

    bool WaitHidden()
    {
        return PumpUntil([&] { return !IsWindowVisible(Session()); }, kWaitMs);
    }

    std::unique_ptr<ScriptedSessionWindow> m_window;
    std::unique_ptr<LoadedPlugin> m_plugin;
};

// ---------------------------------------------------------------------------------------------

TEST_F(LocalWindowsTest, LocalWindowTitleIconAndRegionFromOpenToClose)
{
    Start();
    const RECT first = {100, 100, 400, 300};
    Send(WindowIconPacket(0x1001, 0x10, 0x80, 0x20)); // before the window: ignored
    HWND dummy = Open(0x1001, "Notepad", first);
    ASSERT_NE(nullptr, dummy) << "a dummy window titled \"Notepad (Remote)\"";
    EXPECT_EQ(1u, DummyWindows().size());
    EXPECT_TRUE(WaitShows({first})) << DescribeWindowRegion(Session());

    // Titles: the suffix always fits, within 260 characters with the terminator.
    struct TitleCase {
        std::string remote;
        std::wstring local;
    };
    const TitleCase titles[] = {
        {"Untitled - Notepad", L"Untitled - Notepad (Remote)"},
        {std::string(300, 'x'), std::wstring(250, L'x') + L" (Remote)"},
        {"", L" (Remote)"},
    };
    for (const TitleCase& c : titles) {
        Send(WindowTitlePacket(0x1001, c.remote));
        EXPECT_TRUE(PumpUntil([&] { return WindowText(dummy) == c.local; }, kWaitMs))
            << "remote title of " << c.remote.size() << " bytes";
    }

    // The icon: the remote pixels with the remote badge (red, black inside) in the top left
    // corner. The pair goes to the dummy window and, as the same handles, to the session window
    // (Wine does not take icon handles of another process, so they are read from the latter).
    auto iconsAt = [&](size_t index, HICON* small, HICON* big) {
        size_t seen = 0;
        for (const ScriptedSessionWindow::Call& call : m_window->Calls()) {
            if (call.name == L"VEKAPPTASKBARICON" && seen++ == index) {
                *small = reinterpret_cast<HICON>(call.wParam);
                *big = reinterpret_cast<HICON>(call.lParam);
            }
        }
    };
    Send(WindowIconPacket(0x1001, 0x10, 0x80, 0x20));
    ASSERT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPTASKBARICON") == 1; }, kWaitMs))
        << "the icon packet before the window was ignored, this one is not";
    HICON small = nullptr, big = nullptr;
    iconsAt(0, &small, &big);
    EXPECT_EQ(0xFF0000u, IconPixel(big, 0, 0)) << "badge: red";
    EXPECT_EQ(0x000000u, IconPixel(big, 1, 1)) << "badge: black";
    EXPECT_EQ(0xFF0000u, IconPixel(big, 5, 6)) << "badge: red";
    EXPECT_EQ(0x208010u, IconPixel(big, 20, 20)) << "the remote pixels";
    EXPECT_EQ(0xFF0000u, IconPixel(small, 5, 0));
    EXPECT_EQ(0x208010u, IconPixel(small, 10, 10));
    // A new icon replaces the pair, and the replaced pair is destroyed.
    Send(WindowIconPacket(0x1001, 0xFF, 0x00, 0x00));
    ASSERT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPTASKBARICON") == 2; }, kWaitMs));
    HICON newSmall = nullptr, newBig = nullptr;
    iconsAt(1, &newSmall, &newBig);
    EXPECT_EQ(0x0000FFu, IconPixel(newBig, 20, 20));
    EXPECT_EQ(0x0000FFu, IconPixel(newSmall, 10, 10));
    EXPECT_EQ(0xFFFFFFFFu, IconPixel(big, 0, 0)) << "the replaced big icon still exists";
    EXPECT_EQ(0xFFFFFFFFu, IconPixel(small, 0, 0)) << "the replaced small icon still exists";

    // Move, a remote menu (no local window) beside it, minimize, restore, close.
    const RECT moved = {150, 120, 450, 320};
    const RECT menu = {460, 120, 560, 220};
    Batch({WindowChangedPacket(0x1001, moved, WindowChanged::kStillThere)});
    EXPECT_TRUE(WaitShows({moved})) << DescribeWindowRegion(Session());
    Batch({WindowChangedPacket(0x2002, menu, WindowChanged::kNew)});
    EXPECT_TRUE(WaitShows({moved, menu})) << DescribeWindowRegion(Session());
    Batch({WindowChangedPacket(0x2002, menu, WindowChanged::kGone),
           WindowChangedPacket(0x1001, moved, WindowChanged::kStillThere, true)});
    EXPECT_TRUE(WaitHidden()) << "minimized: nothing of the session shows";
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(dummy) != FALSE; }, kWaitMs)) << "the taskbar button minimized too";
    Batch({WindowChangedPacket(0x1001, moved, WindowChanged::kStillThere, false)});
    EXPECT_TRUE(WaitShows({moved})) << DescribeWindowRegion(Session());
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(dummy); }, kWaitMs)) << "and restored";

    Batch({WindowChangedPacket(0x2002, menu, WindowChanged::kNew)});
    EXPECT_TRUE(WaitShows({moved, menu}));
    Close(0x1001);
    EXPECT_TRUE(WaitShows({menu})) << DescribeWindowRegion(Session());
    EXPECT_TRUE(PumpUntil([] { return DummyWindows().empty(); }, kWaitMs)) << "the dummy window is gone";
    EXPECT_EQ(0xFFFFFFFFu, IconPixel(newBig, 0, 0)) << "the icons went with the local window";
    Batch({WindowChangedPacket(0x2002, menu, WindowChanged::kGone)});
    EXPECT_TRUE(WaitHidden());
}

TEST_F(LocalWindowsTest, TruncatedWindowPacketsAreDroppedAndTheNextOnesHandled)
{
    Start();
    // Each packet's payload cut short of what its fields need (the shell's bytes are not trusted).
    struct ShortCase {
        uint32_t type;
        size_t bytes;
    };
    const ShortCase cases[] = {
        {PKT_WINDOW_NEW, 4},     // no known flag, no path
        {PKT_WINDOW_TITLE, 2},   // not even the window
        {PKT_WINDOW_ICON, 4000}, // half of the pixel arrays
        {PKT_WINDOW_CHANGED, 20},
        {PKT_WINDOW_CLOSE, 0},
    };
    for (const ShortCase& c : cases) {
        Bytes payload(c.bytes, 0x41);
        if (c.bytes >= 4)
            payload[0] = 0x01, payload[1] = 0x60, payload[2] = 0, payload[3] = 0; // window 0x6001
        Send(EncodePacketBytes(c.type, payload));
    }
    Send(MakeEmptyPacket(PKT_UPDATE_END));
    const RECT rect = {40, 40, 240, 140};
    ASSERT_NE(nullptr, Open(0x6001, "After", rect));
    EXPECT_EQ(1u, DummyWindows().size()) << "the short PKT_WINDOW_NEW made no local window";
    EXPECT_TRUE(WaitShows({rect})) << DescribeWindowRegion(Session());
    Close(0x6001);
    EXPECT_TRUE(WaitHidden());
}

TEST_F(LocalWindowsTest, RegionIsCutByTheWorkAreaOccludersAndNotByIgnoredClasses)
{
    Start();
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    RECT savedWork = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &savedWork, 0);

    struct RegionCase {
        const char* name;
        bool local;          // announced with PKT_WINDOW_NEW (else a menu or the like)
        uint32_t exStyle;    // of the remote window
        int workBottom;      // 0: the whole screen
        const wchar_t* occluderClass; // a local window below the session window, or none
        bool cut;            // the occluder's rectangle is taken out
    };
    const RegionCase cases[] = {
        {"plain", true, 0, 0, nullptr, false},
        {"into the taskbar", true, 0, 100, nullptr, false},
        {"menu into the taskbar", false, 0, 100, nullptr, false},
        {"counted occluder", true, 0, 0, L"VekTestCounted", true},
        {"ignored occluder", true, 0, 0, L"VekTestIgnored", false},
        {"topmost remote, ordinary occluder", true, WS_EX_TOPMOST, 0, L"VekTestCounted", false},
    };
    uint32_t window = 0x5000;
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++window;
        RECT work = {0, 0, cx, c.workBottom ? cy - c.workBottom : cy};
        ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0));
        const RECT remote = {100, cy - 300, 500, cy - 50};
        const RECT cover = {200, cy - 250, 300, cy - 150};
        HWND dummy = nullptr;
        if (c.local) {
            const std::string title = std::string("Case ") + std::to_string(window);
            dummy = Open(window, title, remote, c.exStyle);
            ASSERT_NE(nullptr, dummy);
        } else {
            Batch({WindowChangedPacket(window, remote, WindowChanged::kNew, false, true, c.exStyle)});
        }
        HWND occluder = nullptr;
        if (c.occluderClass) {
            occluder = MakePlainWindow(c.occluderClass, cover);
            // Below the session window, above the remote window's taskbar window.
            SetWindowPos(occluder, Session(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SetWindowPos(dummy, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        HRGN expected = CreateRectRgnIndirect(&remote);
        if (c.local && c.workBottom) {
            HRGN outside = CreateRectRgn(0, work.bottom, cx, cy);
            CombineRgn(expected, expected, outside, RGN_DIFF);
            DeleteObject(outside);
        }
        if (c.cut) {
            HRGN covered = CreateRectRgnIndirect(&cover);
            CombineRgn(expected, expected, covered, RGN_DIFF);
            DeleteObject(covered);
        }
        EXPECT_TRUE(PumpUntil(
            [&] {
                // The plug-in's own activation handling may still put the dummy window back
                // below the session window (posted messages of the window's opening): the case
                // is about the cut of that order, so keep it in place while waiting.
                if (occluder) {
                    SetWindowPos(occluder, Session(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                    SetWindowPos(dummy, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                }
                return ShowsExactly(Session(), expected);
            },
            kWaitMs))
            << DescribeWindowRegion(Session());
        DeleteObject(expected);
        if (occluder)
            DestroyWindow(occluder);
        Close(window);
        EXPECT_TRUE(WaitHidden());
    }
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &savedWork, 0);
}

TEST_F(LocalWindowsTest, QuitQuestionsAfterTheLastWindowCloses)
{
    struct QuitCase {
        const char* name;
        std::vector<LRESULT> quitOk;   // the session window's answers in turn
        LRESULT disconnectTimeout;     // answer of "VEKAPPDISCONNECTTIMEOUT"
        LRESULT immediate;             // answer of "VEKAPPDISCONNECTTIMEOUTIMMEDIATE"
        std::vector<std::wstring> calls; // the plug-in's questions, in order
        uint32_t disconnectGrace;      // PKT_DISCONNECT's word, 0: none sent
        bool doDisconnect;             // PKT_DODISCONNECT sent
    };
    const QuitCase cases[] = {
        {"2, 2, 1: asked three times, then quits", {2, 2, 1}, 0, 0,
         {L"VEKAPPQUITOK", L"VEKAPPQUITOK", L"VEKAPPQUITOK", L"VEKAPPQUIT"}, 0, false},
        {"3: the session stays", {3}, 0, 0, {L"VEKAPPQUITOK"}, 0, false},
        {"0: disconnect with the default grace, then the immediate disconnect", {0}, 0, 0,
         {L"VEKAPPQUITOK", L"VEKAPPDISCONNECTTIMEOUT", L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE", L"VEKAPPQUIT"}, 10000,
         true},
        {"0: disconnect with the window's grace, no immediate disconnect", {0}, 7000, 1,
         {L"VEKAPPQUITOK", L"VEKAPPDISCONNECTTIMEOUT", L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE", L"VEKAPPQUIT"}, 7000,
         false},
    };
    const std::initializer_list<const wchar_t*> questions = {L"VEKAPPQUITOK", L"VEKAPPDISCONNECTTIMEOUT",
                                                             L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE", L"VEKAPPQUIT"};
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            Unload();
            Load();
        }
        m_window->ScriptQuitOk(c.quitOk);
        m_window->SetAnswer(L"VEKAPPDISCONNECTTIMEOUT", c.disconnectTimeout);
        m_window->SetAnswer(L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE", c.immediate);
        Start();
        ASSERT_NE(nullptr, Open(0x7001, "Last", RECT{50, 50, 250, 250}));
        const DWORD closed = SteadyMs();
        Close(0x7001);

        const size_t quitOks = std::count(c.calls.begin(), c.calls.end(), std::wstring(L"VEKAPPQUITOK"));
        ASSERT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPQUITOK") == static_cast<int>(quitOks); }, kWaitMs));
        if (c.disconnectGrace) {
            ASSERT_TRUE(PumpUntil([] { return !WrittenOfType(PKT_DISCONNECT).empty(); }, kWaitMs));
            DisconnectRequest request;
            ASSERT_TRUE(WrittenOfType(PKT_DISCONNECT)[0].Decode(&request));
            EXPECT_EQ(c.disconnectGrace, request.graceTimeMs);
            // The shell's answer.
            Send(MakeEmptyPacket(PKT_DISCONNECT));
        }
        if (c.calls.back() == L"VEKAPPQUIT")
            ASSERT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPQUIT") == 1; }, kWaitMs));
        else
            PumpFor(1000); // two idle periods: nothing more is asked
        const std::vector<ScriptedSessionWindow::Call> calls = m_window->Calls();
        EXPECT_EQ(c.calls, Names(calls, questions));
        EXPECT_EQ(c.doDisconnect ? 1u : 0u, WrittenOfType(PKT_DODISCONNECT).size());

        // The first question comes DisconnectTimeout (400 ms) after the close; the questions
        // answered 2 are repeated 250 ms apart, each with the shell's grace time.
        DWORD previous = closed;
        bool first = true;
        for (const ScriptedSessionWindow::Call& call : calls) {
            if (call.name != L"VEKAPPQUITOK")
                continue;
            EXPECT_GE(call.tick - previous, first ? 350u : 200u);
            EXPECT_EQ(kGraceTime, call.wParam);
            previous = call.tick;
            first = false;
        }
        const bool quits = c.calls.back() == L"VEKAPPQUIT";
        EXPECT_EQ(quits ? 1 : 0, FakeRdpClient::Get().CloseCalls()) << "VirtualChannelExit closed the channel";
        if (quits) {
            EXPECT_FALSE(IsWindowVisible(Session()));
        } else {
            // Staying ends the shutdown: the next last window asks again.
            ASSERT_NE(nullptr, Open(0x7002, "Again", RECT{50, 50, 250, 250}));
            Close(0x7002);
            EXPECT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPQUITOK") == 2; }, kWaitMs));
        }
    }
}

// A VekDwh that ends before it announces itself: the windows get no taskbar buttons, and nothing
// waits for the host (task thread 1 runs every packet and the clipping).
TEST_F(LocalWindowsTest, AHostThatEndsBeforeItAnnouncesItselfHoldsNothingUp)
{
    Unload();
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    const std::wstring folder = std::wstring(temp) + L"vek-dead-host-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW((BinFolder() + L"VekSeamless.dll").c_str(), (folder + L"VekSeamless.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((BinFolder() + L"host_that_ends_at_once.exe").c_str(), (folder + L"VekDwh.exe").c_str(), FALSE));
    FakeRdpClient::Get().Reset();
    m_window.reset(new ScriptedSessionWindow());
    m_plugin.reset(new LoadedPlugin(folder + L"VekSeamless.dll"));
    ASSERT_TRUE(m_plugin->Loaded());
    Start();

    const DWORD start = SteadyMs();
    for (uint32_t window : {0x5001u, 0x5002u, 0x5003u})
        Send(WindowNewPacket(window, kModule));
    const size_t before = FakeRdpClient::Get().WrittenCount();
    Send(MakePacket(PKT_HELLO, MakeShellHello()));
    ASSERT_TRUE(FakeRdpClient::Get().WaitForWritten(before + 1, 60000));
    // Each window waited out the whole 10 s for the host before.
    const DWORD elapsed = SteadyMs() - start;
    EXPECT_LT(elapsed, 9000u) << "three new windows and a hello took " << elapsed << " ms";
    EXPECT_TRUE(DummyWindows().empty());

    Unload();
    EXPECT_TRUE(DeleteFileW((folder + L"VekSeamless.dll").c_str()));
    EXPECT_TRUE(DeleteFileW((folder + L"VekDwh.exe").c_str()));
    RemoveDirectoryW(folder.c_str());
}

TEST_F(LocalWindowsTest, ReconnectionsDuplicateNothing)
{
    Start();
    const RECT one = {10, 10, 210, 160}, two = {300, 10, 500, 160};
    ASSERT_NE(nullptr, Open(0x3001, "One", one));
    ASSERT_NE(nullptr, Open(0x3002, "Two", two));
    ASSERT_TRUE(WaitShows({one, two}));
    const std::vector<ChildProcess> hosts = ChildProcessesNamed(L"VekDwh.exe");
    ASSERT_EQ(1u, hosts.size());

    Watchdog watchdog("reconnections", 120000);
    for (int cycle = 0; cycle < 20; ++cycle) {
        // The channel comes back (the plug-in has no work on DISCONNECTED); the shell greets again
        // and announces every window again, known and as new geometry.
        FakeRdpClient::Get().Connected();
        Greet();
        for (uint32_t window : {0x3001u, 0x3002u}) {
            Send(WindowNewPacket(window, kModule, 1));
            Send(WindowTitlePacket(window, window == 0x3001 ? "One" : "Two"));
        }
        Batch({WindowChangedPacket(0x3001, one, WindowChanged::kNew),
               WindowChangedPacket(0x3002, two, WindowChanged::kNew)});
    }
    EXPECT_EQ(21, FakeRdpClient::Get().OpenCalls());
    // Everything the reconnections sent has been handled once this last title is on its button.
    Send(WindowTitlePacket(0x3002, "Two again"));
    ASSERT_TRUE(PumpUntil([] { return DummyTitled(L"Two again (Remote)") != nullptr; }, kWaitMs));
    PumpFor(300);
    EXPECT_EQ(2u, DummyWindows().size()) << "one taskbar window per remote window";
    EXPECT_EQ(hosts.size(), ChildProcessesNamed(L"VekDwh.exe").size()) << "no second VekDwh";
    EXPECT_TRUE(WaitShows({one, two})) << DescribeWindowRegion(Session());

    // One rectangle per remote window: a move leaves no stale copy, a close removes it all.
    const RECT oneMoved = {20, 200, 220, 350};
    Batch({WindowChangedPacket(0x3001, oneMoved, WindowChanged::kStillThere)});
    EXPECT_TRUE(WaitShows({oneMoved, two})) << DescribeWindowRegion(Session());
    Close(0x3001);
    EXPECT_TRUE(WaitShows({two})) << DescribeWindowRegion(Session());
    EXPECT_TRUE(PumpUntil([] { return DummyWindows().size() == 1; }, kWaitMs));
    // One count per window: closing the second makes the plug-in idle.
    Close(0x3002);
    EXPECT_TRUE(WaitHidden());
    EXPECT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPQUITOK") == 1; }, kWaitMs))
        << "the last close leaves the plug-in idle";
}

TEST_F(LocalWindowsTest, StressNewThenCloseAtOnceLeaksNoGdiObjectsAndNoButtons)
{
    // The counter itself first.
    const long base = LiveGdiObjects();
    ASSERT_GE(base, 0);
    HRGN probes[50];
    for (HRGN& probe : probes)
        probe = CreateRectRgn(0, 0, 1, 1);
    ASSERT_EQ(base + 50, LiveGdiObjects());
    for (HRGN probe : probes)
        DeleteObject(probe);
    ASSERT_EQ(base, LiveGdiObjects());

    // Long enough that no gap of a loaded machine between a close and the next window, or
    // between the two bursts, reaches it: only the end of the whole stress is idle.
    ASSERT_TRUE(SetClientSetting(L"DisconnectTimeout", L"5000"));
    Start();
    auto burst = [&](uint32_t from, int count) {
        for (int i = 0; i < count; ++i) {
            const uint32_t window = from + static_cast<uint32_t>(i);
            const RECT rect = {10 + i % 50, 10, 300 + i % 50, 200};
            Send(WindowNewPacket(window, kModule));
            Send(WindowTitlePacket(window, "Burst"));
            Send(WindowIconPacket(window, 1, 2, 3));
            Send(WindowIconPacket(window, 4, 5, 6));
            Batch({WindowChangedPacket(window, rect, WindowChanged::kNew)});
            Close(window);
        }
        // Handled in order: once this window has its button, the burst is through.
        EXPECT_NE(nullptr, Open(0x9999, "Marker", RECT{0, 0, 10, 10}, 0, 0, 180000));
        Close(0x9999);
        EXPECT_TRUE(PumpUntil([] { return DummyWindows().empty(); }, kWaitMs)) << "no button is left behind";
        EXPECT_TRUE(WaitHidden());
    };
    Watchdog watchdog("NEW then CLOSE", 300000);
    burst(0x10000, 5); // warms up GDI's and the icon code's own caches
    const long before = LiveGdiObjects();
    burst(0x20000, 100);
    const long after = LiveGdiObjects();
    EXPECT_LE(after - before, 10) << "GDI objects before " << before << ", after " << after;
    // Each close armed the idle timer and the next window stopped it: asked once, at the end.
    EXPECT_TRUE(PumpUntil([&] { return m_window->Count(L"VEKAPPQUITOK") >= 1; }, 2 * kWaitMs));
    PumpFor(500);
    EXPECT_EQ(1, m_window->Count(L"VEKAPPQUITOK"));
}

// Task thread 1 is inside a SendMessageW to the session window (the hello's "VEKAPPHELLO"), an exit
// on another thread holds the exit and waits for task thread 1, and then the session window's own
// thread calls VirtualChannelExit: it must answer the message while it waits for its turn.
TEST_F(LocalWindowsTest, ExitOnTheSessionThreadWhileTaskThreadOneWaitsForIt)
{
    Start();
    Watchdog watchdog("exit while task thread 1 waits for the session window", 60000);
    const int hellos = m_window->Count(L"VEKAPPHELLO");
    Send(MakePacket(PKT_HELLO, MakeShellHello()));
    // This thread answers nothing now: task thread 1 waits in its SendMessageW.
    ASSERT_TRUE(WaitForPendingSentMessage(kWaitMs)) << "task thread 1 sent nothing to the session window";
    EXPECT_EQ(hellos, m_window->Count(L"VEKAPPHELLO"));
    ProbedExit other;
    other.exit = m_plugin->VirtualChannelExit;
    HANDLE thread = CreateThread(nullptr, 0, &CallProbedExit, &other, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return other.window.load() != nullptr; }, kWaitMs));
    // Queued with the other thread's sent messages; this thread goes on answering nothing.
    ASSERT_TRUE(SendNotifyMessageW(other.window, WM_APP, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return other.probed.load(); }, kWaitMs))
        << "the other exit never waited for task thread 1";
    const DWORD begin = SteadyMs();
    EXPECT_TRUE(m_plugin->VirtualChannelExit());
    const DWORD took = SteadyMs() - begin;
    EXPECT_LT(took, 5000u) << "the exits waited for each other";
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, kWaitMs));
    EXPECT_TRUE(other.result);
    EXPECT_EQ(hellos + 1, m_window->Count(L"VEKAPPHELLO")) << "answered during the wait";
    EXPECT_EQ(1, FakeRdpClient::Get().CloseCalls());
    CloseHandle(thread);
}

TEST_F(LocalWindowsTest, StressExitDuringPeriodicClippingFromFourThreadsAtOnce)
{
    ASSERT_TRUE(SetClientSetting(L"LocalUpdateTime", L"0")); // recompute at every turn of task thread 1
    const int kRounds = 50;
    Watchdog watchdog("exit during clipping", 300000);
    long before = -1;
    DWORD slowest = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            Unload();
            Load();
        }
        if (round == 5)
            before = LiveGdiObjects(); // after the first rounds have warmed up the caches
        Start();
        // Windows with and without local windows, while the periodic check recomputes; the exits
        // come while task thread 1 may still be making the local windows.
        for (uint32_t i = 0; i < 3; ++i) {
            Send(WindowNewPacket(0x100 + i, kModule));
            Send(WindowIconPacket(0x100 + i, 1, 2, 3));
        }
        Batch({WindowChangedPacket(0x100, RECT{0, 0, 100, 100}, WindowChanged::kNew),
               WindowChangedPacket(0x101, RECT{100, 0, 200, 100}, WindowChanged::kNew),
               WindowChangedPacket(0x102, RECT{200, 0, 300, 100}, WindowChanged::kNew, true),
               WindowChangedPacket(0x200, RECT{300, 0, 400, 100}, WindowChanged::kNew)});
        PumpFor(round % 10);

        // Three threads and the session window's own thread leave at once.
        HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ExitCall calls[3] = {{m_plugin->VirtualChannelExit, start, FALSE},
                             {m_plugin->VirtualChannelExit, start, FALSE},
                             {m_plugin->VirtualChannelExit, start, FALSE}};
        HANDLE threads[3];
        for (int i = 0; i < 3; ++i)
            threads[i] = CreateThread(nullptr, 0, &CallExit, &calls[i], 0, nullptr);
        const DWORD begin = SteadyMs();
        SetEvent(start);
        const BOOL own = m_plugin->VirtualChannelExit();
        EXPECT_TRUE(PumpUntil([&] { return WaitForMultipleObjects(3, threads, TRUE, 0) == WAIT_OBJECT_0; }, kWaitMs));
        const DWORD took = SteadyMs() - begin;
        slowest = std::max(slowest, took);
        EXPECT_LT(took, 5000u) << "round " << round;
        EXPECT_TRUE(own);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(calls[i].result) << "round " << round << ", thread " << i;
            CloseHandle(threads[i]);
        }
        CloseHandle(start);
        EXPECT_EQ(1, FakeRdpClient::Get().CloseCalls()) << "round " << round;
        if (HasFailure())
            break;
    }
    Unload();
    const long after = LiveGdiObjects();
    EXPECT_LE(after - before, 10) << "GDI objects before " << before << ", after " << after << " (slowest exit "
                                  << slowest << " ms)";
    Load(); // for TearDown
}

} // namespace
