// VekSeamless.dll driven as the RDP client drives it: loaded by path, entered with a table of
// channel entry points, fed packets of the wire format in channel chunks, with a real session
// window ("TscShellContainerClass") on this thread, a real launch-request ring, real .rdp files and
// the real VekDwh beside the plug-in. Each test loads the DLL afresh (a process initialises the
// channel once) and unloads it after VirtualChannelExit and the window are gone.
#include "LaunchFiles.h"
#include "PluginHarness.h"

#include <libcommon/DummyWindowProtocol.h>
#include <libcommon/HelloPackets.h>
#include <libcommon/LaunchRequestRing.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/SharedMemory.h>
#include <libcommon/VersionUtils.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WorkAreaPackets.h>
#include <verify/VekVerify.h>

#include <RegistryValues.h>
#include <DialogWatcher.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <shlwapi.h>

namespace {

constexpr DWORD kWaitMs = 10000;

ShellHello MakeShellHello(uint32_t graceTime, uint32_t startOptions)
{
    ShellHello hello;
    hello.sessionGuid.data1 = 0x12345678;
    hello.sessionGuid.data2 = 0x9ABC;
    hello.sessionGuid.data3 = 0xDEF0;
    const uint8_t data4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    memcpy(hello.sessionGuid.data4, data4, sizeof(data4));
    hello.graceTime = graceTime;
    hello.startOptions = startOptions;
    return hello;
}

// The notify-icon version the plug-in must report for this machine's shell32 (the version-4
// structure came with the Vista shell, 6.0.6000).
uint32_t ExpectedNotifyIconVersion()
{
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    auto getVersion = shell ? reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(shell, "DllGetVersion")) : nullptr;
    uint32_t version = 3;
    DLLVERSIONINFO2 info = {};
    info.info1.cbSize = sizeof(info);
    if (getVersion && SUCCEEDED(getVersion(&info.info1))) {
        const DWORD major = info.info1.dwMajorVersion, minor = info.info1.dwMinorVersion;
        if (major > 6 || (major == 6 && (minor != 0 || info.info1.dwBuildNumber >= 6000)))
            version = 4;
    }
    if (shell)
        FreeLibrary(shell);
    return version;
}

void DeleteClientValue(const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPluginClientKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { Load(BinFolder() + L"VekSeamless.dll"); }

    void Load(const std::wstring& path)
    {
        FakeRdpClient::Get().Reset();
        m_window.reset(new TestSessionWindow());
        m_plugin.reset(new LoadedPlugin(path));
        ASSERT_TRUE(m_plugin->Loaded());
        ASSERT_TRUE(m_plugin->VirtualChannelEntry && m_plugin->VirtualChannelExit);
    }

    // The plug-in is left, its window destroyed and the DLL unloaded; VekDwh, whose controller
    // window is gone, ends by its watchdog.
    void Unload()
    {
        if (!m_plugin)
            return;
        m_plugin->VirtualChannelExit();
        FakeRdpClient::Get().StopCompleter();
        m_window.reset();
        m_plugin.reset();
        EXPECT_TRUE(WaitForProcessesToEnd(ChildProcessesNamed(L"VekDwh.exe"), kWaitMs));
    }

    void TearDown() override { Unload(); }

    // VirtualChannelEntry with a full table, then the channel's CONNECTED event.
    void Enter()
    {
        CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
        ASSERT_TRUE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, &points));
        ASSERT_EQ("VEKWIN", FakeRdpClient::Get().ChannelName());
        FakeRdpClient::Get().Connected();
        ASSERT_EQ(1, FakeRdpClient::Get().OpenCalls());
    }

    // Delivers the packet and waits for count more written packets; returns the new ones.
    std::vector<WrittenPacket> Exchange(const Bytes& packet, size_t count)
    {
        const size_t before = FakeRdpClient::Get().WrittenCount();
        FakeRdpClient::Get().Deliver(packet);
        EXPECT_TRUE(FakeRdpClient::Get().WaitForWritten(before + count, kWaitMs)) << "waited for " << count;
        std::vector<WrittenPacket> all = FakeRdpClient::Get().Written();
        return std::vector<WrittenPacket>(all.begin() + std::min(before, all.size()), all.end());
    }

    std::unique_ptr<TestSessionWindow> m_window;
    std::unique_ptr<LoadedPlugin> m_plugin;
};

// ---------------------------------------------------------------------------------------------

TEST_F(PluginTest, HelloBothWaysWithTheSessionGuidAndTheStartOptions)
{
    Enter();
    const ShellHello hello = MakeShellHello(33, 0x0005);
    std::vector<WrittenPacket> reply = Exchange(MakePacket(PKT_HELLO, hello), 1);
    ASSERT_EQ(1u, reply.size());
    EXPECT_EQ(PKT_HELLO, reply[0].header.type);
    EXPECT_EQ(kPacketVersion, reply[0].header.version);
    ClientHello answer;
    ASSERT_TRUE(reply[0].Decode(&answer));
    EXPECT_EQ(HelloEcho(hello), answer.echo);
    EXPECT_EQ(0x0005u, answer.startOptions) << "no SetAutoStartOptions: the shell's options";
    EXPECT_EQ(ExpectedNotifyIconVersion(), answer.notifyIconVersion);
    EXPECT_EQ(IsWindows7OrLater() ? 1u : 0u, answer.windows7);

    // The session window heard "VEKAPPHELLO" (0, 0), then "VEKAPPCONNECTED" with the GUID rebuilt
    // from the five words, and the first hello hid it.
    std::vector<TestSessionWindow::Call> calls = m_window->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(L"VEKAPPHELLO", calls[0].name);
    EXPECT_EQ(0u, calls[0].wParam);
    EXPECT_EQ(0, calls[0].lParam);
    EXPECT_EQ(L"VEKAPPCONNECTED", calls[1].name);
    const GUID expected = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(0, memcmp(&expected, &calls[1].guid, sizeof(GUID)));
    EXPECT_FALSE(IsWindowVisible(m_window->Handle()));

    // The start options of the reply, hello after hello (SetAutoStartOptions is process-wide).
    struct OptionsCase {
        int pluginOptions;     // given to SetAutoStartOptions
        uint32_t shellOptions; // word 6 of the shell's hello
        uint32_t expected;
    };
    const OptionsCase cases[] = {
        {7, 0x0005, 7},           // the plug-in's options replace the shell's
        {7, 0x0105, 0x0105},      // bit 0x100: the shell's options stay
        {256, 0x0005, 0x0005},    // 256: as if never called
        {0, 0x0009, 0},           // 0 is a choice too
    };
    for (const OptionsCase& c : cases) {
        EXPECT_EQ(c.pluginOptions, m_plugin->SetAutoStartOptions(c.pluginOptions));
        std::vector<WrittenPacket> again = Exchange(MakePacket(PKT_HELLO, MakeShellHello(20, c.shellOptions)), 1);
        ASSERT_EQ(1u, again.size());
        ClientHello options;
        ASSERT_TRUE(again[0].Decode(&options));
        EXPECT_EQ(c.expected, options.startOptions) << "plug-in " << c.pluginOptions << ", shell " << c.shellOptions;
        EXPECT_EQ(20u, options.echo[5]) << "grace time echoed";
    }
}

TEST_F(PluginTest, VersionMismatchIsReportedAndAnsweredWithAnAllZeroHello)
{
    Enter();
    std::vector<WrittenPacket> reply = Exchange(MakePacket(PKT_HELLO, MakeShellHello(20, 5), 5), 1);
    ASSERT_EQ(1u, reply.size());
    EXPECT_EQ(PKT_HELLO, reply[0].header.type);
    EXPECT_EQ(kPacketVersion, reply[0].header.version);
    ASSERT_EQ(4u * kHelloWords, reply[0].payload.size());
    EXPECT_TRUE(std::all_of(reply[0].payload.begin(), reply[0].payload.end(), [](uint8_t b) { return b == 0; }));
    std::vector<TestSessionWindow::Call> calls = m_window->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(L"VEKAPPHELLO", calls[0].name);
    EXPECT_EQ(kPacketVersion, calls[0].wParam);
    EXPECT_EQ(5, calls[0].lParam);
    EXPECT_TRUE(IsWindowVisible(m_window->Handle())) << "only a valid hello hides the window";
}

TEST_F(PluginTest, MalformedPacketsAreDroppedAndTheNextOneIsHandled)
{
    Enter();
    const Bytes shortHello = EncodePacketBytes(PKT_HELLO, Bytes(4 * 3, 0));
    Bytes lyingLength = MakePacket(PKT_HELLO, MakeShellHello(20, 5));
    StoreLE32(lyingLength.data() + 4, static_cast<uint32_t>(lyingLength.size() + 40));
    const Bytes malformed[] = {shortHello, lyingLength, MakeEmptyPacket(PKT_GETWORKAREA),
                               MakeEmptyPacket(PKT_WINDOW_ACTIVATE), MakeEmptyPacket(PKT_WORKAREA),
                               MakeEmptyPacket(PKT_APPSTARTFAILED), MakeEmptyPacket(PKT_NULL)};
    for (const Bytes& packet : malformed)
        FakeRdpClient::Get().Deliver(packet);
    // Packets are handled in order on one thread: the valid hello's reply is the first write.
    std::vector<WrittenPacket> reply = Exchange(MakePacket(PKT_HELLO, MakeShellHello(21, 5)), 1);
    ASSERT_EQ(1u, FakeRdpClient::Get().WrittenCount());
    ClientHello answer;
    ASSERT_TRUE(reply[0].Decode(&answer));
    EXPECT_EQ(21u, answer.echo[5]);
    EXPECT_EQ(TestSessionWindow::OwnProc(),
              reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_window->Handle(), GWLP_WNDPROC)))
        << "a malformed work-area request subclasses nothing";
}

// A child window of that class (registered here) inside parent.
HWND MakeChild(HWND parent, const wchar_t* className)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

bool HasVisibleStyle(HWND window)
{
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::wstring Lower(std::wstring text)
{
    CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool StillRunning(DWORD processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// A ring handed to the plug-in, taken back before it is closed (also when a test fails early).
struct GivenRing {
    explicit GivenRing(LoadedPlugin* plugin) : plugin(plugin) {}
    ~GivenRing() { plugin->SetSharedMemory(nullptr); }
    LoadedPlugin* const plugin;
    SharedMemory ring;
};

bool WriteLaunchRequest(SharedMemory& ring, const std::wstring& path)
{
    std::string record;
    if (!EncodeLaunchRequest(path, &record))
        return false;
    return ring.Write(record.data(), static_cast<uint32_t>(record.size()), 1000) == 1;
}

TEST_F(PluginTest, GetWorkareaSubclassesStartsVekDwhAndSendsTheWorkAreaThenTheQueuedLaunches)
{
    Enter();
    // The RDP control's connection bar, as it nests inside the session window.
    HWND host = MakeChild(m_window->Handle(), L"TSCAXHOST");
    HWND control = MakeChild(host, L"VekTestControl");
    HWND uiMain = MakeChild(control, L"UIMainClass");
    HWND bar = MakeChild(uiMain, L"BBARCLASS");

    const RECT givenArea = {10, 20, 800, 555};
    EXPECT_EQ(0, m_plugin->SetWorkareaInfo(nullptr));
    EXPECT_EQ(1, m_plugin->SetWorkareaInfo(&givenArea));
    EXPECT_EQ(0, m_plugin->SetWorkareaInfo(nullptr)) << "null keeps the rectangle given before";

    // Launch requests written before the work-area request: they wait, and go out in ring order
    // after the work area. A file that is missing is skipped; names outside ASCII (Latin-1, and
    // Cyrillic with CJK in a marked UTF-8 record) name the same file at the reader.
    RdpFolder folder;
    GivenRing given(m_plugin.get());
    SharedMemory& ring = given.ring;
    ASSERT_TRUE(ring.Open(String(("VekSeamlessTestRing-" + std::to_string(GetCurrentProcessId())).c_str()),
                          kLaunchRequestRingIndex));
    ASSERT_TRUE(WriteLaunchRequest(ring, folder.Add(L"one.rdp", "first.exe")));
    ASSERT_TRUE(WriteLaunchRequest(ring, folder.PathOf(L"missing.rdp")));
    ASSERT_TRUE(WriteLaunchRequest(ring, folder.Add(L"two.rdp", "second.exe")));
    ASSERT_TRUE(WriteLaunchRequest(ring, folder.Add(L"caf\u00e9 \u00e0 la carte.rdp", "third.exe")));
    ASSERT_TRUE(WriteLaunchRequest(ring, folder.Add(L"\u041f\u0440\u0438\u043c\u0435\u0440 \u65e5\u672c.rdp", "fourth.exe")));
    EXPECT_TRUE(m_plugin->SetSharedMemory(&ring));
    PumpFor(100);
    EXPECT_EQ(0u, FakeRdpClient::Get().WrittenCount()) << "nothing is read before the work area";

    std::vector<WrittenPacket> written = Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0x336699}), 5);
    ASSERT_EQ(5u, written.size());
    ASSERT_EQ(PKT_WORKAREA, written[0].header.type);
    WorkArea area;
    ASSERT_TRUE(written[0].Decode(&area));
    EXPECT_EQ(givenArea.left, area.left);
    EXPECT_EQ(givenArea.top, area.top);
    EXPECT_EQ(givenArea.right, area.right);
    EXPECT_EQ(givenArea.bottom, area.bottom);
    const wchar_t* programs[] = {L"first.exe", L"second.exe", L"third.exe", L"fourth.exe"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(PKT_EXECUTE, written[i + 1].header.type);
        EXPECT_EQ(programs[i], ProgramOf(written[i + 1]));
    }
    PumpFor(300);
    EXPECT_EQ(5u, FakeRdpClient::Get().WrittenCount()) << "the missing file sends nothing";
    EXPECT_EQ(0, ring.RecordsReady()) << "every record was consumed";

    // The session window is subclassed and the connection bar hidden.
    const LONG_PTR subclass = GetWindowLongPtrW(m_window->Handle(), GWLP_WNDPROC);
    EXPECT_NE(reinterpret_cast<LONG_PTR>(TestSessionWindow::OwnProc()), subclass);
    EXPECT_FALSE(HasVisibleStyle(bar));
    EXPECT_TRUE(HasVisibleStyle(uiMain));

    // VekDwh runs from the plug-in's own folder, announced itself, and stays: its watchdog ends it
    // unless every ping (every 1.5 s) is answered.
    ASSERT_TRUE(PumpUntil([] { return !ChildProcessesNamed(L"VekDwh.exe").empty(); }, kWaitMs));
    std::vector<ChildProcess> hosts = ChildProcessesNamed(L"VekDwh.exe");
    ASSERT_EQ(1u, hosts.size());
    EXPECT_EQ(Lower(BinFolder() + L"VekDwh.exe"), Lower(hosts[0].image));
    PumpFor(2500);
    EXPECT_TRUE(StillRunning(hosts[0].id));

    // A second work-area request (a reconnection) keeps the first subclass and the running
    // VekDwh (a second one would orphan the first one's taskbar buttons) and sends the work area
    // again.
    std::vector<WrittenPacket> again = Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0x336699}), 1);
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(PKT_WORKAREA, again[0].header.type);
    EXPECT_EQ(subclass, GetWindowLongPtrW(m_window->Handle(), GWLP_WNDPROC));
    PumpFor(500);
    EXPECT_EQ(1u, ChildProcessesNamed(L"VekDwh.exe").size());

    // Taken back: a request written afterwards is not read.
    EXPECT_TRUE(m_plugin->SetSharedMemory(nullptr));
    ASSERT_TRUE(WriteLaunchRequest(ring, folder.Add(L"late.rdp", "late.exe")));
    PumpFor(300);
    EXPECT_EQ(6u, FakeRdpClient::Get().WrittenCount());
    EXPECT_EQ(1, ring.RecordsReady());
}

TEST_F(PluginTest, LayeredModeSendsTheRequestedColourAndSetsTheColourKey)
{
    struct LayeredCase {
        COLORREF requested;
        uint32_t shellColor; // word 0 of PKT_GETWORKAREA
        COLORREF key;
    };
    const LayeredCase cases[] = {
        {0x00FFFFFF, 0x336699, 0x00FFFFFF}, // white as the colour key
        {0x01000000, 0x336699, 0x336699},   // the shell's background colour
    };
    RECT system = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &system, 0);
    for (const LayeredCase& c : cases) {
        if (&c != cases) {
            Unload();
            Load(BinFolder() + L"VekSeamless.dll");
        }
        Enter();
        EXPECT_EQ(c.requested, m_plugin->EnableLayered(c.requested));
        std::vector<WrittenPacket> written = Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{c.shellColor}), 2);
        ASSERT_EQ(2u, written.size());
        ASSERT_EQ(PKT_BACKGROUND_COLOR, written[0].header.type);
        BackgroundColor color;
        ASSERT_TRUE(written[0].Decode(&color));
        EXPECT_EQ(c.requested, color.color) << "sent as given";
        ASSERT_EQ(PKT_WORKAREA, written[1].header.type);
        WorkArea area;
        ASSERT_TRUE(written[1].Decode(&area));
        EXPECT_EQ(system.bottom, area.bottom) << "no SetWorkareaInfo: the local work area";
        EXPECT_EQ(system.right, area.right);

        EXPECT_TRUE(GetWindowLongPtrW(m_window->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
        COLORREF key = 0;
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(m_window->Handle(), &key, &alpha, &flags));
        EXPECT_EQ(c.key, key);
        EXPECT_TRUE(flags & LWA_COLORKEY);
    }
}

TEST_F(PluginTest, AWorkAreaRequestWhileVekDwhIsStillLoadingStartsNoSecondHost)
{
    Enter();
    // The second request (a reconnection) comes right after the first, long before the host
    // started for the first one has loaded and announced itself: that host still counts.
    for (int request = 0; request < 2; ++request) {
        std::vector<WrittenPacket> written = Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}), 1);
        ASSERT_EQ(1u, written.size());
        EXPECT_EQ(PKT_WORKAREA, written[0].header.type);
    }
    // A host is started before the work area goes out, so a second one would be here already.
    EXPECT_EQ(1u, ChildProcessesNamed(L"VekDwh.exe").size());
}

TEST_F(PluginTest, WithoutVekDwhBesideThePluginNoOtherHostIsStartedAndTheWorkAreaStillGoesOut)
{
    // The plug-in alone in a folder. The test program's folder holds a VekDwh.exe, which a search
    // by bare name would find first.
    Unload();
    RdpFolder folder;
    const std::wstring copy = folder.PathOf(L"VekSeamless.dll");
    const std::wstring verify = folder.PathOf(L"VekVerify.dll");
    ASSERT_TRUE(CopyFileW((BinFolder() + L"VekSeamless.dll").c_str(), copy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((BinFolder() + L"VekVerify.dll").c_str(), verify.c_str(), FALSE));
    Load(copy);
    Enter();
    std::vector<WrittenPacket> written = Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}), 1);
    ASSERT_EQ(1u, written.size());
    EXPECT_EQ(PKT_WORKAREA, written[0].header.type);
    PumpFor(1000);
    EXPECT_TRUE(ChildProcessesNamed(L"VekDwh.exe").empty());
    // The plug-in keeps working: the next hello is answered.
    EXPECT_EQ(1u, Exchange(MakePacket(PKT_HELLO, MakeShellHello(20, 5)), 1).size());
    Unload();
    DeleteFileW(copy.c_str());
    DeleteFileW(verify.c_str());
}

TEST_F(PluginTest, SessionWindowProcAnswersVekDwhAndKeepsThePluginMessagesToItself)
{
    Enter();
    Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}), 1);
    HWND window = m_window->Handle();
    const UINT dummy = RegisterWindowMessageW(kDummyWindowMessageName);
    struct DummyCase {
        uint16_t code;
        LPARAM lParam;
        LRESULT answer;
    };
    const DummyCase cases[] = {
        {VEK_PING, 0, kPingAnswer},
        {VEK_INIT, static_cast<LPARAM>(GetCurrentThreadId()), kHandshakeAnswer},
        {VEK_INIT2, static_cast<LPARAM>(GetCurrentProcessId()), kHandshakeAnswer},
        {VEK_DW_NEW, 0, 0}, // an id no local window waits for
        {VEK_DW_ACTIVE, 0, 0},
        {VEK_DW_CLOSE, 0, 0},
        {VEK_DW_MENU, 0, 0},
        {VEK_DW_SYSCOMMAND, 0, 0},
        {VEK_DW_TASKBAR, 0, 0},
        {VEK_DW_SHOWSTATE, 0, 0},
        {77, 0, 0},
    };
    for (const DummyCase& c : cases)
        EXPECT_EQ(c.answer, SendMessageW(window, dummy, MakeControllerWParam(70000, c.code), c.lParam))
            << "code " << c.code;
    EXPECT_EQ(0, m_window->Received(dummy)) << "never passed to the window's own procedure";

    // The plug-in's private messages and WM_ACTIVATE end in the subclass; other messages, other
    // timers and WM_ACTIVATEAPP go on to the window's procedure.
    for (UINT own : {0x501u, 0x502u, 0x503u, static_cast<UINT>(WM_ACTIVATE)}) {
        EXPECT_EQ(0, SendMessageW(window, own, 0, 0));
        EXPECT_EQ(0, m_window->Received(own)) << "message 0x" << std::hex << own;
    }
    // The periodic clip check hides the session window while no remote window shows, which
    // may bring a real WM_ACTIVATEAPP of its own: counted from here on.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(window); }, kWaitMs));
    PumpFor(100);
    for (UINT passed : {static_cast<UINT>(WM_USER + 9), static_cast<UINT>(WM_ACTIVATEAPP)}) {
        const int before = m_window->Received(passed);
        SendMessageW(window, passed, 0, 0);
        EXPECT_EQ(before + 1, m_window->Received(passed)) << "message 0x" << std::hex << passed;
    }
    SendMessageW(window, WM_TIMER, 12345, 0);
    EXPECT_EQ(1, m_window->Received(WM_TIMER)) << "the plug-in's own timer stays in the subclass";
}

TEST_F(PluginTest, ClipExportsAndEndSessionSetTheSessionWindowRegion)
{
    Enter();
    HWND window = m_window->Handle();
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(0, m_plugin->VEKClipAll());
    EXPECT_EQ(NULLREGION, GetWindowRgn(window, probe)) << "nothing of the window shows";
    EXPECT_NE(0, m_plugin->VEKClipNone());
    EXPECT_EQ(ERROR, GetWindowRgn(window, probe)) << "no region: all of it shows";
    // The shell's end of session disconnects the clipping: the window keeps an empty region.
    FakeRdpClient::Get().Deliver(MakeEmptyPacket(PKT_ENDSESSION));
    EXPECT_TRUE(PumpUntil([&] { return GetWindowRgn(window, probe) == NULLREGION; }, kWaitMs));
    EXPECT_NE(0, m_plugin->VEKGotDisconnect());
    EXPECT_EQ(NULLREGION, GetWindowRgn(window, probe));
    DeleteObject(probe);
}

// ---------------------------------------------------------------------------------------------

std::vector<DWORD> NewThreads(const std::vector<DWORD>& before)
{
    std::vector<DWORD> now = ThreadsOfThisProcess();
    std::vector<DWORD> added;
    for (DWORD id : now)
        if (std::find(before.begin(), before.end(), id) == before.end())
            added.push_back(id);
    return added;
}

bool AllEnded(const std::vector<DWORD>& threads)
{
    std::vector<DWORD> now = ThreadsOfThisProcess();
    return std::none_of(threads.begin(), threads.end(),
                        [&](DWORD id) { return std::find(now.begin(), now.end(), id) != now.end(); });
}

TEST_F(PluginTest, VirtualChannelExitFromThreeThreadsAtOnceAndAgain)
{
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    Enter();
    Exchange(MakePacket(PKT_HELLO, MakeShellHello(20, 5)), 1);
    RdpFolder folder;
    GivenRing given(m_plugin.get());
    SharedMemory& ring = given.ring;
    ASSERT_TRUE(ring.Open(String(("VekSeamlessExitRing-" + std::to_string(GetCurrentProcessId())).c_str()),
                          kLaunchRequestRingIndex));
    m_plugin->SetSharedMemory(&ring);
    Exchange(MakePacket(PKT_GETWORKAREA, WorkAreaRequest{0}), 1);
    const std::vector<DWORD> started = NewThreads(before);
    ASSERT_GE(started.size(), 3u) << "task threads 1 and 2 and the channel's dispatcher";

    // The session keeps task thread 1 busy: launch requests while the exits run.
    for (int i = 0; i < 5; ++i)
        WriteLaunchRequest(ring, folder.Add(L"busy" + std::to_wstring(i) + L".rdp", "busy.exe"));

    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ExitCall calls[3] = {{m_plugin->VirtualChannelExit, start, FALSE},
                         {m_plugin->VirtualChannelExit, start, FALSE},
                         {m_plugin->VirtualChannelExit, start, FALSE}};
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i)
        threads[i] = CreateThread(nullptr, 0, &CallExit, &calls[i], 0, nullptr);
    SetEvent(start);
    EXPECT_TRUE(PumpUntil([&] { return WaitForMultipleObjects(3, threads, TRUE, 0) == WAIT_OBJECT_0; }, 30000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(calls[i].result) << "call " << i;
        CloseHandle(threads[i]);
    }
    CloseHandle(start);
    m_plugin->SetSharedMemory(nullptr);
    EXPECT_EQ(1, FakeRdpClient::Get().CloseCalls()) << "the channel is closed once";

    EXPECT_TRUE(m_plugin->VirtualChannelExit()) << "a further call is harmless";
    EXPECT_EQ(1, FakeRdpClient::Get().CloseCalls());
    EXPECT_TRUE(PumpUntil([&] { return AllEnded(started); }, kWaitMs)) << "every thread of the plug-in has ended";

    // Packets after the exit reach nobody.
    const size_t written = FakeRdpClient::Get().WrittenCount();
    FakeRdpClient::Get().Deliver(MakePacket(PKT_HELLO, MakeShellHello(20, 5)));
    PumpFor(300);
    EXPECT_EQ(written, FakeRdpClient::Get().WrittenCount());
}

TEST_F(PluginTest, ExitAfterTaskThreadOneEndedOnItsOwnThroughTheTerminatedEvent)
{
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    Enter();
    const std::vector<DWORD> started = NewThreads(before);
    ASSERT_GE(started.size(), 3u);
    // WM_QUIT ends task thread 1 through its message pump; the plug-in's other threads have no
    // message queue and refuse the post. Posted again until it lands: the queue exists only once
    // the pump has run.
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (DWORD id : started)
                PostThreadMessageW(id, WM_QUIT, 0, 0);
            return NewThreads(before).size() == started.size() - 1;
        },
        kWaitMs));

    // No thread runs packets now: a hello goes unanswered.
    FakeRdpClient::Get().Deliver(MakePacket(PKT_HELLO, MakeShellHello(20, 5)));
    PumpFor(300);
    EXPECT_EQ(0u, FakeRdpClient::Get().WrittenCount());

    // The control's TERMINATED event runs VirtualChannelExit, which must not touch the thread that
    // is gone; vekclient's own call afterwards is harmless.
    FakeRdpClient::Get().Terminated();
    EXPECT_EQ(1, FakeRdpClient::Get().CloseCalls());
    EXPECT_TRUE(m_plugin->VirtualChannelExit());
    EXPECT_TRUE(PumpUntil([&] { return AllEnded(started); }, kWaitMs));
}

TEST_F(PluginTest, ShortOrMissingEntryPointTablesAreRefusedBeforeAnythingStarts)
{
    // A half-read table would reach the channel code and raise a report: answered, and counted.
    DialogWatcher watcher;
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    const CHANNEL_ENTRY_POINTS full = FakeRdpClient::Get().EntryPoints();
    const DWORD sizes[] = {0, sizeof(DWORD), static_cast<DWORD>(sizeof(full) - sizeof(void*))};
    for (DWORD size : sizes) {
        CHANNEL_ENTRY_POINTS points = full;
        points.cbSize = size;
        EXPECT_FALSE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, &points)) << size << " bytes";
    }
    EXPECT_FALSE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, nullptr));
    EXPECT_EQ(0, FakeRdpClient::Get().InitCalls());
    EXPECT_TRUE(NewThreads(before).empty());
    EXPECT_TRUE(watcher.Texts().empty());

    CHANNEL_ENTRY_POINTS points = full;
    EXPECT_TRUE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, &points));
    EXPECT_EQ(1, FakeRdpClient::Get().InitCalls());
    FakeRdpClient::Get().Connected();
    EXPECT_EQ(1u, Exchange(MakePacket(PKT_HELLO, MakeShellHello(20, 5)), 1).size());
}

// These write the per-user "Client" key of the test's own prefix.
TEST_F(PluginTest, ClientKeySettingsNameTheChannelButNeverThePacketVersion)
{
    ASSERT_TRUE(SetClientSetting(L"ConnectionID", L"VEKTEST"));
    ASSERT_TRUE(SetClientSetting(L"FourCC", L"ABCD"));
    CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
    EXPECT_TRUE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, &points));
    DeleteClientValue(L"ConnectionID");
    DeleteClientValue(L"FourCC");
    EXPECT_EQ("VEKTEST", FakeRdpClient::Get().ChannelName());
    FakeRdpClient::Get().Connected();
    std::vector<WrittenPacket> reply = Exchange(MakePacket(PKT_HELLO, MakeShellHello(20, 5)), 1);
    ASSERT_EQ(1u, reply.size());
    EXPECT_EQ(kPacketVersion, reply[0].header.version);
}

TEST_F(PluginTest, UnknownConnectionTypeIsReportedOnceAndThePluginRunsWithoutChannel)
{
    ASSERT_TRUE(SetClientSetting(L"ConnectionType", L"Bogus"));
    std::vector<std::string> reports;
    {
        DialogWatcher watcher;
        CHANNEL_ENTRY_POINTS points = FakeRdpClient::Get().EntryPoints();
        EXPECT_TRUE(FakeRdpClient::Get().CallEntry(m_plugin->VirtualChannelEntry, &points));
        for (const DialogWatcher::Seen& seen : watcher.WaitFor(1))
            reports.push_back(seen.text);
    }
    DeleteClientValue(L"ConnectionType");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("The BogusClient connection could not be allocated."))
        << reports[0];
    EXPECT_EQ(0, FakeRdpClient::Get().InitCalls());
    const RECT area = {0, 0, 100, 100};
    EXPECT_EQ(1, m_plugin->SetWorkareaInfo(&area));
}

} // namespace
