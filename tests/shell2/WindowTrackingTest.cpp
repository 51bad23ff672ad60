// Window tracking, window packets and icons, activation and background windows, with the shell's
// task thread in this process and the user's programs (ShellTestWindow.exe) in processes of their
// own. The system's shell-hook messages never arrive under Wine, so the tests send them to the
// tray window as the system would; the window hook is real.
#include "ShellHarness.h"

#include <BackgroundWindows.h>
#include <ShellState.h>
#include <ShellTray.h>
#include <WindowIcons.h>
#include <WindowReports.h>

#include <libcommon/PacketCodes.h>
#include <libcommon/Thread.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WorkAreaPackets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Long: a batch that comes within a second of a move was made at the hook's request.
constexpr uint32_t kPollSleepMs = 5000;

template <class T>
std::vector<T> AllOf(const std::vector<SentPacket>& packets, uint32_t type)
{
    std::vector<T> values;
    for (const SentPacket& packet : packets) {
        T value;
        if (packet.type == type && DecodeSent(packet, &value))
            values.push_back(value);
    }
    return values;
}

template <class T>
std::vector<T> AllFor(const std::vector<SentPacket>& packets, uint32_t type, HWND window)
{
    std::vector<T> values;
    for (const T& value : AllOf<T>(packets, type))
        if (value.window == Word(window))
            values.push_back(value);
    return values;
}

// The window's entries in complete batches (between PKT_UPDATE_BEGIN and PKT_UPDATE_END).
std::vector<WindowChanged> BatchEntries(const std::vector<SentPacket>& packets, HWND window)
{
    std::vector<WindowChanged> entries, open;
    bool inBatch = false;
    for (const SentPacket& packet : packets) {
        if (packet.type == PKT_UPDATE_BEGIN) {
            inBatch = true;
            open.clear();
        } else if (packet.type == PKT_UPDATE_END && inBatch) {
            entries.insert(entries.end(), open.begin(), open.end());
            inBatch = false;
        } else if (packet.type == PKT_WINDOW_CHANGED && inBatch) {
            WindowChanged changed;
            if (DecodeSent(packet, &changed) && changed.window == Word(window))
                open.push_back(changed);
        }
    }
    return entries;
}

bool HasEntry(const std::vector<SentPacket>& packets, HWND window, const std::function<bool(const WindowChanged&)>& test)
{
    const std::vector<WindowChanged> entries = BatchEntries(packets, window);
    return std::any_of(entries.begin(), entries.end(), test);
}

bool SameRect(const WindowChanged& changed, const RECT& rect)
{
    return changed.left == rect.left && changed.top == rect.top && changed.right == rect.right &&
           changed.bottom == rect.bottom;
}

// As the system tells the desktop shell about a window.
LRESULT SendShellHook(WPARAM code, HWND window)
{
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(ShellTrayWindow(), RegisterWindowMessageW(L"SHELLHOOK"), code,
                        reinterpret_cast<LPARAM>(window), SMTO_NORMAL, 20000, &answer);
    return static_cast<LRESULT>(answer);
}

// Pixel (x, y) of a packed 24-bit array of the given width, as blue, green, red.
struct Bgr {
    int b, g, r;
};
Bgr PixelAt(const uint8_t* pixels, int width, int x, int y)
{
    const uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
    return Bgr{p[0], p[1], p[2]};
}
::testing::AssertionResult IsColour(const Bgr& pixel, int r, int g, int b)
{
    if (pixel.r == r && pixel.g == g && pixel.b == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (r, g, b) = (" << pixel.r << ", " << pixel.g << ", " << pixel.b
                                         << "), expected (" << r << ", " << g << ", " << b << ")";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

class ShellWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartShellForTests(kPollSleepMs);
        DeliverHello(4, true);
    }
    void SetUp() override
    {
        ASSERT_NE(ShellTrayWindow(), nullptr);
        Shell().gate.Set(true);
        TheConnection().Clear();
    }
    void TearDown() override { JoinDelayedDeliveries(); }

    // The window announced through the shell-hook message and seen by a poll.
    void Announce(HWND window)
    {
        SendShellHook(HSHELL_WINDOWCREATED, window);
        ASSERT_TRUE(TheConnection().WaitFor(
            [&](const std::vector<SentPacket>& packets) { return !BatchEntries(packets, window).empty(); }, 8000))
            << "no poll batch carried the window";
    }
};

TEST_F(ShellWindowsTest, ProgramWindowIsAnnouncedWithPathTitleIconAndNewState)
{
    TestProgram alpha(L"VekTestAlpha", RECT{100, 120, 420, 340});
    ASSERT_NE(alpha.Window(), nullptr);
    SendShellHook(HSHELL_WINDOWCREATED, alpha.Window());
    CapturingConnection& connection = TheConnection();
    ASSERT_TRUE(connection.WaitFor(
        [&](const std::vector<SentPacket>& packets) {
            return !AllFor<WindowIcon>(packets, PKT_WINDOW_ICON, alpha.Window()).empty() &&
                   HasEntry(packets, alpha.Window(), [](const WindowChanged& c) { return c.state == WindowChanged::kNew; });
        },
        8000));
    const std::vector<SentPacket> packets = connection.Packets();

    const std::vector<WindowNew> news = AllFor<WindowNew>(packets, PKT_WINDOW_NEW, alpha.Window());
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].known, 0u);
    const std::string path = Lower(news[0].modulePath);
    const std::string name = "\\shelltestwindow.exe";
    ASSERT_GE(path.size(), name.size());
    EXPECT_EQ(path.substr(path.size() - name.size()), name) << news[0].modulePath;

    const std::vector<WindowTitle> titles = AllFor<WindowTitle>(packets, PKT_WINDOW_TITLE, alpha.Window());
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back().title, "VekTestAlpha");

    // The program's icon (ShellTestWindow.rc), whichever way it was found.
    const WindowIcon icon = AllFor<WindowIcon>(packets, PKT_WINDOW_ICON, alpha.Window()).front();
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 2, 2), 255, 0, 0));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 20, 2), 0, 255, 0));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 2, 20), 0, 0, 255));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 20, 20), 255, 255, 255));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigMask.data(), 32, 2, 2), 0, 0, 0));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigMask.data(), 32, 30, 30), 255, 255, 255));
    // The small image of the program's file, or (Wine's ExtractIconExW) its big image made small.
    const Bgr top = PixelAt(icon.smallColor.data(), 16, 5, 5);
    const Bgr bottom = PixelAt(icon.smallColor.data(), 16, 5, 12);
    if (IsColour(top, 255, 0, 0)) {
        EXPECT_TRUE(IsColour(bottom, 0, 0, 255));
        EXPECT_TRUE(IsColour(PixelAt(icon.smallMask.data(), 16, 15, 15), 255, 255, 255));
    } else {
        EXPECT_TRUE(IsColour(top, 255, 255, 0));
        EXPECT_TRUE(IsColour(bottom, 0, 255, 255));
        EXPECT_TRUE(IsColour(PixelAt(icon.smallMask.data(), 16, 0, 0), 255, 255, 255));
    }
    EXPECT_TRUE(IsColour(PixelAt(icon.smallMask.data(), 16, 5, 5), 0, 0, 0));

    RECT rect = {};
    GetWindowRect(alpha.Window(), &rect);
    const std::vector<WindowChanged> entries = BatchEntries(packets, alpha.Window());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().state, static_cast<uint32_t>(WindowChanged::kNew));
    EXPECT_TRUE(SameRect(entries.front(), rect));
    EXPECT_EQ(entries.front().visible, 1u);
    EXPECT_EQ(entries.front().iconic, 0u);

    // A second shell-hook report of the same window announces nothing again.
    connection.Clear();
    SendShellHook(HSHELL_WINDOWCREATED, alpha.Window());
    EXPECT_TRUE(AllOf<WindowNew>(connection.Packets(), PKT_WINDOW_NEW).empty());
}

TEST_F(ShellWindowsTest, MoveIsReportedWellUnderASecondThroughTheHook)
{
    TestProgram alpha(L"VekTestMove", RECT{60, 80, 360, 280});
    ASSERT_NE(alpha.Window(), nullptr);
    Announce(alpha.Window());
    // No poll is due for seconds: only the hook's report can bring the next batch this soon.
    PumpFor(300);
    TheConnection().Clear();
    const DWORD start = GetTickCount();
    ASSERT_TRUE(MoveWindow(alpha.Window(), 210, 160, 330, 230, TRUE));
    RECT moved = {};
    GetWindowRect(alpha.Window(), &moved);
    EXPECT_EQ(moved.left, 210);
    ASSERT_TRUE(TheConnection().WaitFor(
        [&](const std::vector<SentPacket>& packets) {
            return HasEntry(packets, alpha.Window(), [&](const WindowChanged& c) {
                return SameRect(c, moved) && c.state == WindowChanged::kStillThere;
            });
        },
        3000));
    EXPECT_LT(GetTickCount() - start, 1000u);
}

// Sets a flag on the task thread: posted behind a running poll, it runs once that poll is over.
class MarkerTask : public Task {
public:
    explicit MarkerTask(std::atomic<bool>* ran) : m_ran(ran) {}
    LONG Run() override
    {
        *m_ran = true;
        return kDone;
    }

private:
    std::atomic<bool>* m_ran;
};

// A poll asks every window of the session for its state: on a machine busy with other Wine
// programs its turn can take seconds to come.
constexpr DWORD kPollBeginMs = 20000;

// One whole poll, started now (a poll due within WindowPollSleepMin of the last one is skipped,
// so the request is repeated until a poll has begun), with its batch sent.
void PollOnce()
{
    const DWORD before = Shell().lastUpdateTick;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (Shell().lastUpdateTick != before)
                return true;
            Shell().lastPollTick = 0;
            return false;
        },
        kPollBeginMs))
        << "no poll began";
    std::atomic<bool> ran{false};
    Task* marker = new MarkerTask(&ran);
    marker->AddRef();
    Shell().taskThread->Post(marker);
    marker->Release();
    ASSERT_TRUE(PumpUntil([&] { return ran.load(); }, 5000)) << "the poll did not end";
}

TEST_F(ShellWindowsTest, PollsSendOnlyChangesAndKeepHiddenCapturedWindows)
{
    TestProgram alpha(L"VekTestHidden", RECT{110, 130, 410, 330});
    ASSERT_NE(alpha.Window(), nullptr);
    Announce(alpha.Window());
    PollOnce();

    // Nothing changed: no packets at all.
    TheConnection().Clear();
    PollOnce();
    EXPECT_TRUE(TheConnection().Packets().empty()) << TheConnection().Packets().size() << " packets";

    // A captured window that is hidden stays in the batches, visible 0, and is not closed.
    ShowWindowAsync(alpha.Window(), SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(alpha.Window()); }, 3000));
    PollOnce();
    PollOnce();
    const std::vector<SentPacket> packets = TheConnection().Packets();
    const std::vector<WindowChanged> entries = BatchEntries(packets, alpha.Window());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().visible, 0u);
    EXPECT_EQ(entries.back().state, static_cast<uint32_t>(WindowChanged::kStillThere));
    EXPECT_TRUE(AllFor<WindowTarget>(packets, PKT_WINDOW_CLOSE, alpha.Window()).empty());
}

TEST_F(ShellWindowsTest, MinimizeAndRestoreFromTheClientTakeEffect)
{
    TestProgram alpha(L"VekTestMinimize", RECT{80, 90, 380, 290});
    ASSERT_NE(alpha.Window(), nullptr);
    Announce(alpha.Window());
    TheConnection().Clear();

    Deliver(PKT_WINDOW_MINIMIZE, WindowMinimize{Word(alpha.Window()), WindowMinimize::kMinimize});
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(alpha.Window()) != FALSE; }, 3000));
    EXPECT_TRUE(TheConnection().WaitFor(
        [&](const std::vector<SentPacket>& packets) {
            return HasEntry(packets, alpha.Window(), [](const WindowChanged& c) { return c.iconic == 1; });
        },
        3000));

    TheConnection().Clear();
    Deliver(PKT_WINDOW_MINIMIZE, WindowMinimize{Word(alpha.Window()), WindowMinimize::kRestore});
    ASSERT_TRUE(PumpUntil([&] { return !IsIconic(alpha.Window()); }, 3000));
    EXPECT_TRUE(TheConnection().WaitFor(
        [&](const std::vector<SentPacket>& packets) {
            return HasEntry(packets, alpha.Window(), [](const WindowChanged& c) { return c.iconic == 0; });
        },
        8000));
}

TEST_F(ShellWindowsTest, ActivationFromTheClientAndToTheClient)
{
    TestProgram alpha(L"VekTestActiveA", RECT{40, 40, 340, 240});
    TestProgram beta(L"VekTestActiveB", RECT{400, 300, 700, 500});
    ASSERT_NE(alpha.Window(), nullptr);
    ASSERT_NE(beta.Window(), nullptr);

    // Wine's X11 driver can apply the X focus event of the window activated before after a later
    // activation, which hands the foreground back to that window; a user would click again, and
    // so does the test, up to three times.
    const auto activate = [&](HWND window, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Deliver(PKT_WINDOW_ACTIVATE, WindowTarget{Word(window)});
            if (PumpUntil(done, 3000))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(activate(alpha.Window(), [&] { return GetForegroundWindow() == alpha.Window(); }));
    EXPECT_TRUE(activate(beta.Window(), [&] { return GetForegroundWindow() == beta.Window(); }));

    // A minimized window is restored before it is activated.
    ShowWindow(alpha.Window(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(alpha.Window()) != FALSE; }, 3000));
    EXPECT_TRUE(activate(alpha.Window(),
                         [&] { return !IsIconic(alpha.Window()) && GetForegroundWindow() == alpha.Window(); }));

    // Window 0: no program window of the session stays active.
    Deliver(PKT_WINDOW_ACTIVATE, WindowTarget{0});
    EXPECT_TRUE(PumpUntil(
        [&] { return GetForegroundWindow() != alpha.Window() && GetForegroundWindow() != beta.Window(); }, 3000));

    // Reports to the client: the shell's own windows and minimized windows are left out.
    TheConnection().Clear();
    SendShellHook(HSHELL_WINDOWACTIVATED, ShellTrayWindow());
    SendShellHook(HSHELL_WINDOWACTIVATED, nullptr);
    ShowWindow(beta.Window(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(beta.Window()) != FALSE; }, 3000));
    SendShellHook(HSHELL_WINDOWACTIVATED, beta.Window());
    SendShellHook(0x8004 /* HSHELL_RUDEAPPACTIVATED */, alpha.Window());
    const std::vector<WindowTarget> reports = AllOf<WindowTarget>(TheConnection().Packets(), PKT_WINDOW_ACTIVATE);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].window, Word(alpha.Window()));
}

TEST_F(ShellWindowsTest, ClosingFromTheClientYieldsGoneStateAndClose)
{
    TestProgram alpha(L"VekTestClose", RECT{120, 140, 420, 340});
    ASSERT_NE(alpha.Window(), nullptr);
    Announce(alpha.Window());
    TheConnection().Clear();

    Deliver(PKT_WINDOW_CLOSE, WindowTarget{Word(alpha.Window())});
    EXPECT_TRUE(alpha.HasEnded(5000)) << "WM_CLOSE did not reach the program";
    ASSERT_TRUE(TheConnection().WaitFor(
        [&](const std::vector<SentPacket>& packets) {
            return !AllFor<WindowTarget>(packets, PKT_WINDOW_CLOSE, alpha.Window()).empty() &&
                   HasEntry(packets, alpha.Window(), [](const WindowChanged& c) { return c.state == WindowChanged::kGone; });
        },
        8000));
    // Reported once, whether the hook or the poll saw the end first.
    PumpFor(500);
    EXPECT_EQ(AllFor<WindowTarget>(TheConnection().Packets(), PKT_WINDOW_CLOSE, alpha.Window()).size(), 1u);
}

TEST_F(ShellWindowsTest, WindowCapturedBeforeTheHelloIsAnnouncedOnceAfterIt)
{
    Shell().gate.Set(false);
    TestProgram alpha(L"VekTestEarly", RECT{150, 100, 450, 300});
    ASSERT_NE(alpha.Window(), nullptr);
    SendShellHook(HSHELL_WINDOWCREATED, alpha.Window());
    EXPECT_TRUE(AllFor<WindowNew>(TheConnection().Packets(), PKT_WINDOW_NEW, alpha.Window()).empty());

    DeliverHello(4, true);
    const std::vector<WindowNew> news = AllFor<WindowNew>(TheConnection().Packets(), PKT_WINDOW_NEW, alpha.Window());
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].known, 1u);
    EXPECT_FALSE(AllFor<WindowIcon>(TheConnection().Packets(), PKT_WINDOW_ICON, alpha.Window()).empty());
}

TEST_F(ShellWindowsTest, DestroyedWindowThatWasNeverAnnouncedSendsNoClose)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"uncaptured", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DestroyWindow(window);
    SendShellHook(HSHELL_WINDOWDESTROYED, window);
    EXPECT_TRUE(AllFor<WindowTarget>(TheConnection().Packets(), PKT_WINDOW_CLOSE, window).empty());
}

TEST_F(ShellWindowsTest, HungProgramDoesNotHoldUpTheShell)
{
    TestProgram hung(L"VekTestHung", RECT{300, 200, 600, 400}, true);
    ASSERT_NE(hung.Window(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return GetPropW(hung.Window(), L"VekTestHung") != nullptr; }, 10000))
        << "the program never stopped taking messages";

    DWORD start = GetTickCount();
    SendShellHook(HSHELL_WINDOWCREATED, hung.Window());
    EXPECT_LT(GetTickCount() - start, 3000u);
    const std::vector<SentPacket> packets = TheConnection().Packets();
    EXPECT_EQ(AllFor<WindowNew>(packets, PKT_WINDOW_NEW, hung.Window()).size(), 1u);
    EXPECT_EQ(AllFor<WindowIcon>(packets, PKT_WINDOW_ICON, hung.Window()).size(), 1u);

    // The hello's report of every window asks the hung one again, on the read thread.
    start = GetTickCount();
    DeliverHello(4, true);
    EXPECT_LT(GetTickCount() - start, 3000u);

    // The tray window still answers at once.
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(ShellTrayWindow(), WM_NULL, 0, 0, SMTO_NORMAL, 500, &answer), 0);
}

// Records the system-menu request the shell posts (the window procedure would open the menu's
// modal loop).
std::vector<LPARAM> g_menuRequests;
LRESULT CALLBACK MenuRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x313 /* the system-menu request ShowSystemMenuAt posts */) {
        g_menuRequests.push_back(lParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ShellWindowsTest, SystemMenuOfAWindowNotInTheForegroundIsShownOnce)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MenuRecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VekShellTestMenu";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"VekShellTestMenu", L"menu target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                  200, 150, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    TestProgram other(L"VekTestMenuOther", RECT{300, 300, 500, 450});
    ASSERT_NE(other.Window(), nullptr);
    SetForegroundWindow(other.Window());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other.Window(); }, 3000));

    g_menuRequests.clear();
    Shell().workArea[3] = 650;
    Deliver(PKT_POPUPSYSTEMMENU, PopupSystemMenu{Word(window), 77, 5});
    // The request comes back from the shell's own memory: the tray window shows the menu once, at
    // the work area's bottom. (Which window is in the foreground afterwards is not checked here:
    // under Wine the X focus of the other program's fresh window can take the activation back.)
    EXPECT_TRUE(PumpUntil([&] { return !g_menuRequests.empty(); }, 5000));
    PumpFor(200);
    DestroyWindow(window);
    ASSERT_EQ(g_menuRequests.size(), 1u);
    EXPECT_EQ(static_cast<short>(LOWORD(g_menuRequests[0])), 77);
    EXPECT_EQ(static_cast<short>(HIWORD(g_menuRequests[0])), 650);
}

BOOL CALLBACK CollectBackground(HWND window, LPARAM param)
{
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"TESTBACKGROUND") == 0 && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT rect, LPARAM param)
{
    reinterpret_cast<std::vector<RECT>*>(param)->push_back(*rect);
    return TRUE;
}

std::vector<HWND> BackgroundWindowList()
{
    std::vector<HWND> windows;
    EnumWindows(&CollectBackground, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

COLORREF PixelOf(HWND window)
{
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, 7, 7);
    ReleaseDC(window, dc);
    return colour;
}

// What the display shows at (x, y) in screen coordinates.
COLORREF ScreenPixel(int x, int y)
{
    HDC dc = GetDC(nullptr);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return colour;
}

// Inside each corner and the centre of the rectangle.
std::vector<POINT> ProbePoints(const RECT& r)
{
    return {POINT{r.left + 1, r.top + 1}, POINT{r.right - 2, r.top + 1}, POINT{r.left + 1, r.bottom - 2},
            POINT{r.right - 2, r.bottom - 2}, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
}

// The monitors and background windows in slot order: slot i covers exactly the i-th monitor
// the system enumerates, painted (in the window and on the display) in the colour.
void ExpectBackgroundWindows(const std::vector<RECT>& monitors, COLORREF colour)
{
    const std::vector<HWND> slots = BackgroundWindows::Snapshot();
    ASSERT_EQ(slots.size(), monitors.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        RECT rect = {};
        ASSERT_TRUE(GetWindowRect(slots[i], &rect));
        EXPECT_TRUE(EqualRect(&rect, &monitors[i])) << rect.left << "," << rect.top << "-" << rect.right << ","
                                                    << rect.bottom;
        EXPECT_TRUE(IsWindowVisible(slots[i]));
        EXPECT_TRUE(PumpUntil([&] { return PixelOf(slots[i]) == colour; }, 3000)) << std::hex << PixelOf(slots[i]);
        for (const POINT& p : ProbePoints(monitors[i]))
            EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(p.x, p.y) == colour; }, 3000))
                << "(" << p.x << ", " << p.y << "): " << std::hex << ScreenPixel(p.x, p.y);
    }
}

// With VEK_SHELL2_SCREENSHOTS (a folder) the display is also checked from outside: the monitors
// and the colour go to <name>.ready, and the test waits for <name>.done, written once the
// screenshot was taken (tests/shell2/two_monitors.py).
void OfferScreenshot(const char* name, const std::vector<RECT>& monitors, COLORREF colour)
{
    char folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("VEK_SHELL2_SCREENSHOTS", folder, MAX_PATH))
        return;
    const std::string base = std::string(folder) + "\\" + name;
    const std::string ready = base + ".ready", written = base + ".tmp", done = base + ".done";
    if (FILE* out = fopen(written.c_str(), "w")) {
        for (const RECT& m : monitors)
            fprintf(out, "monitor %ld %ld %ld %ld\n", m.left, m.top, m.right, m.bottom);
        fprintf(out, "colour %d %d %d\n", GetRValue(colour), GetGValue(colour), GetBValue(colour));
        fclose(out);
    }
    ASSERT_TRUE(MoveFileA(written.c_str(), ready.c_str()));
    EXPECT_TRUE(PumpUntil([&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000))
        << "no screenshot of " << name;
}

// As many monitors as the display has: one under tools/test.sh's Xvfb, two under
// two_monitors.py (VEK_EXPECT_MONITORS=2).
TEST_F(ShellWindowsTest, BackgroundWindowsCoverEachMonitorInTheCurrentColour)
{
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
    ASSERT_FALSE(monitors.empty());
    char expected[16] = {};
    if (GetEnvironmentVariableA("VEK_EXPECT_MONITORS", expected, sizeof expected)) {
        ASSERT_EQ(monitors.size(), static_cast<size_t>(atoi(expected))) << "the display's monitors";
    }
    for (const RECT& m : monitors)
        printf("monitor %ld,%ld-%ld,%ld\n", m.left, m.top, m.right, m.bottom);

    const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0);
    Deliver(PKT_BACKGROUND_COLOR, BackgroundColor{red});
    ASSERT_TRUE(PumpUntil([&] { return BackgroundWindowList().size() == monitors.size(); }, 5000));
    std::vector<HWND> first = BackgroundWindowList();
    ExpectBackgroundWindows(monitors, red);
    OfferScreenshot("red", monitors, red);

    // A new colour recreates them in it; a value beyond 24 bits keeps the colour but recreates too.
    Deliver(PKT_BACKGROUND_COLOR, BackgroundColor{green});
    ASSERT_TRUE(PumpUntil(
        [&] {
            const std::vector<HWND> now = BackgroundWindowList();
            return now.size() == monitors.size() && std::none_of(now.begin(), now.end(), [&](HWND w) {
                       return std::find(first.begin(), first.end(), w) != first.end();
                   });
        },
        5000));
    ExpectBackgroundWindows(monitors, green);
    OfferScreenshot("green", monitors, green);
    const std::vector<HWND> second = BackgroundWindowList();
    Deliver(PKT_BACKGROUND_COLOR, BackgroundColor{0x1000000});
    ASSERT_TRUE(PumpUntil(
        [&] {
            const std::vector<HWND> now = BackgroundWindowList();
            return now.size() == monitors.size() && now != second;
        },
        5000));
    ExpectBackgroundWindows(monitors, green);

    // Left out of the poll's batches, of the announcements and of the activation reports.
    TheConnection().Clear();
    const HWND background = BackgroundWindowList().front();
    SendShellHook(HSHELL_WINDOWCREATED, background);
    SendShellHook(HSHELL_WINDOWACTIVATED, background);
    DeliverHello(4, true);
    // A new window makes the next poll send a batch, which carries every window of the table.
    HWND marker = CreateWindowExW(0, L"STATIC", L"poll marker", WS_POPUP | WS_VISIBLE, 5, 5, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(marker, nullptr);
    Shell().lastPollTick = 0;
    const bool batched = TheConnection().WaitFor(
        [&](const std::vector<SentPacket>& packets) { return !BatchEntries(packets, marker).empty(); }, 8000);
    DestroyWindow(marker);
    ASSERT_TRUE(batched);
    const std::vector<SentPacket> packets = TheConnection().Packets();
    EXPECT_TRUE(BatchEntries(packets, background).empty());
    EXPECT_TRUE(AllFor<WindowNew>(packets, PKT_WINDOW_NEW, background).empty());
    EXPECT_TRUE(AllFor<WindowTarget>(packets, PKT_WINDOW_ACTIVATE, background).empty());
}

// ----------------------------------------------------------------------------------------------
// Icons and titles of windows of this process.

HWND MakeWindow(const wchar_t* title)
{
    static const wchar_t* const kClass = L"VekShellTestPlain";
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        RegisterClassExW(&windowClass);
        registered = true;
    }
    return CreateWindowExW(0, kClass, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(WindowIconsTest, WindowWithoutAnyIconGetsTheShellsOwnIcon)
{
    HWND window = MakeWindow(L"no icon");
    ASSERT_NE(window, nullptr);
    WindowIcon icon;
    ASSERT_TRUE(ReadWindowIcon(window, std::wstring(), &icon));
    DestroyWindow(window);
    EXPECT_EQ(icon.window, Word(window));
    // VekShell.ico: big teal over orange, small purple.
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 3, 3), 0, 128, 128));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 3, 28), 255, 128, 0));
    EXPECT_TRUE(IsColour(PixelAt(icon.smallColor.data(), 16, 8, 8), 128, 0, 128));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigMask.data(), 32, 3, 3), 0, 0, 0));
}

HICON SolidIcon(int size, COLORREF colour)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color)
        return nullptr;
    uint32_t* pixels = static_cast<uint32_t*>(bits);
    for (int i = 0; i < size * size; ++i)
        pixels[i] = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    std::vector<uint8_t> maskBits(static_cast<size_t>(size) * size / 8, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO iconInfo = {TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&iconInfo);
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

// Where the icons come from: the window's own first, then the program file's.
TEST(WindowIconsTest, TheWindowsOwnIconsComeBeforeTheProgramFiles)
{
    const std::wstring program = BinDir() + L"\\ShellTestWindow.exe";
    HICON big = SolidIcon(32, RGB(10, 20, 30)), small = SolidIcon(16, RGB(200, 100, 50));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);

    HWND own = MakeWindow(L"own icons");
    ASSERT_NE(own, nullptr);
    SendMessageW(own, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(own, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    WindowIcon icon;
    ASSERT_TRUE(ReadWindowIcon(own, program, &icon));
    DestroyWindow(own);
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 16, 16), 10, 20, 30));
    EXPECT_TRUE(IsColour(PixelAt(icon.smallColor.data(), 16, 8, 8), 200, 100, 50));

    // No icon of its own: the program file's (ShellTestWindow.ico: red top left, big image).
    HWND none = MakeWindow(L"file icons");
    ASSERT_NE(none, nullptr);
    ASSERT_TRUE(ReadWindowIcon(none, program, &icon));
    DestroyWindow(none);
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 2, 2), 255, 0, 0));
    EXPECT_TRUE(IsColour(PixelAt(icon.bigColor.data(), 32, 20, 20), 255, 255, 255));
    DestroyIcon(big);
    DestroyIcon(small);
}

TEST(WindowIconsTest, BigIconOf48PixelsIsScaledByNearestNeighbour)
{
    // Colour pixel (x, y) holds blue 5x and green 5y, so each scaled pixel tells where it came from.
    constexpr int kSize = 48;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = -kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(color, nullptr);
    uint32_t* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            pixels[y * kSize + x] = (40u << 16) | (static_cast<uint32_t>(5 * y) << 8) | static_cast<uint32_t>(5 * x);
    std::vector<uint8_t> maskBits(kSize * kSize / 8, 0);
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, maskBits.data());
    ICONINFO iconInfo = {TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&iconInfo);
    DeleteObject(color);
    DeleteObject(mask);
    ASSERT_NE(icon, nullptr);

    BigIconPixels big = {}, bigMask = {};
    ASSERT_TRUE(IconToPixels(icon, 32, big.data(), bigMask.data()));
    DestroyIcon(icon);
    for (int j = 0; j < 32; ++j) {
        for (int i = 0; i < 32; ++i) {
            const Bgr pixel = PixelAt(big.data(), 32, i, j);
            ASSERT_EQ(pixel.b, 5 * (i * 48 / 32)) << "column " << i << " row " << j;
            ASSERT_EQ(pixel.g, 5 * (j * 48 / 32)) << "column " << i << " row " << j;
            ASSERT_EQ(pixel.r, 40);
        }
    }
    // Columns 0, 1, 3, 4, 6, 7, ...
    EXPECT_EQ(PixelAt(big.data(), 32, 2, 0).b, 15);
    EXPECT_EQ(PixelAt(big.data(), 32, 3, 0).b, 20);
}

TEST(WindowIconsTest, TitlesAreSentWithAtMost1023Bytes)
{
    struct Case {
        size_t length;
        size_t sent;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{1023, 1023}, Case{1500, 1023}}) {
        const std::wstring title(c.length, L'a');
        HWND window = MakeWindow(title.c_str());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ReadWindowTitle(window).size(), c.sent) << c.length;
        DestroyWindow(window);
    }
}

} // namespace
