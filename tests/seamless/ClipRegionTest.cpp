// The plug-in's clip region built in one walk of the Z order, linked from its library and driven
// in process: remote windows from PKT_WINDOW_CHANGED packets, local windows whose dummy taskbar
// windows are plain windows of this test, and local windows of this test as occluders. The result
// is compared with the rule stated per remote window (walk the desktop from the top, from the
// session window down to that window's dummy window, and take out every visible local window met,
// only the topmost ones for a topmost remote window), for many random arrangements.
#include "ClipHelper.h"
#include "PluginSession.h"
#include "LocalWindow.h"
#include "TestWindows.h"

#include <libcommon/PacketCodes.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/WindowPackets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFirstRemote = 0x9000;

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// One line per top-level window, for failure messages.
BOOL CALLBACK DescribeWindow(HWND w, LPARAM param)
{
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    RECT r = {};
    GetWindowRect(w, &r);
    char line[200];
    snprintf(line, sizeof line, "  %p %ls vis=%d top=%d (%ld,%ld,%ld,%ld)\n", (void*)w, name, IsWindowVisible(w) ? 1 : 0,
             (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0, r.left, r.top, r.right, r.bottom);
    *reinterpret_cast<std::string*>(param) += line;
    return TRUE;
}

void Feed(const WindowChanged& value)
{
    std::vector<uint8_t> payload;
    ASSERT_TRUE(EncodePayload(value, &payload));
    const std::vector<uint8_t> bytes = EncodePacketBytes(PKT_WINDOW_CHANGED, payload);
    Packet* packet = Packet::Create();
    ASSERT_TRUE(packet->InitFromBytes(bytes.data(), bytes.size()));
    PluginSession::Get().Clip().OnWindowChangedPacket(*packet);
    packet->Release();
}

// One remote window of an arrangement.
struct Remote {
    uint32_t window;
    RECT rect;
    bool topmost;
    bool iconic;
    bool local;      // has a local window
    HWND dummy;      // its dummy window (null: VekDwh has not made it yet)
};

// The session: a full-screen session window, remote windows, occluders.
class ClipRegionTest : public ::testing::Test {
protected:
    // The ignore list is read once per process: one class whose windows never cut.
    static void SetUpTestSuite()
    {
        const wchar_t* path = L"Software\\VekClipRegionTest\\IgnoreClasses";
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            const DWORD zero = 0;
            RegSetValueExW(key, L"VekClipIgnored", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
            RegCloseKey(key);
        }
        PluginSession::Get().Clip().LoadIgnoreClasses(path);
    }

    void SetUp() override
    {
        m_cx = GetSystemMetrics(SM_CXSCREEN);
        m_cy = GetSystemMetrics(SM_CYSCREEN);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &m_savedWork, 0);
        m_session = MakePlainWindow(L"TscShellContainerClass", RECT{0, 0, m_cx, m_cy}, 0, true);
        ASSERT_NE(nullptr, m_session);
    }

    void TearDown() override
    {
        for (const Remote& remote : m_remotes) {
            Feed(WindowChangedValue(remote.window, RECT{}, WindowChanged::kGone));
            if (LocalWindowRef local = FindLocalWindowByRemote(remote.window))
                RemoveLocalWindow(local.Get());
        }
        for (HWND window : m_windows)
            DestroyWindow(window);
        DestroyWindow(m_session);
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &m_savedWork, 0);
    }

    void AddRemote(const Remote& remote)
    {
        m_remotes.push_back(remote);
        if (remote.local) {
            LocalWindow* local = new LocalWindow(remote.window, static_cast<int32_t>(remote.window), L"VEKRemote_test");
            local->dummyWindow = remote.dummy;
            AddLocalWindow(local);
            local->Release();
        }
        Feed(WindowChangedValue(remote.window, remote.rect, WindowChanged::kNew, remote.iconic, true,
                                remote.topmost ? WS_EX_TOPMOST : 0));
    }

    void MoveRemote(size_t index, const RECT& rect)
    {
        m_remotes[index].rect = rect;
        Feed(WindowChangedValue(m_remotes[index].window, rect, WindowChanged::kStillThere));
    }

    HWND Keep(HWND window)
    {
        m_windows.push_back(window);
        return window;
    }

    static std::vector<HWND> ZOrder()
    {
        std::vector<HWND> order;
        EnumDesktopWindows(nullptr, &CollectWindow, reinterpret_cast<LPARAM>(&order));
        return order;
    }

    // The region by the rule per remote window: a walk of the desktop for each.
    HRGN Expected()
    {
        const std::vector<HWND> order = ZOrder();
        RECT work = {0, 0, m_cx, m_cy};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        for (const Remote& remote : m_remotes) {
            if (remote.iconic)
                continue;
            HRGN part = CreateRectRgnIndirect(&remote.rect);
            if (remote.local) {
                bool after = false;
                for (HWND window : order) {
                    if (window == remote.dummy)
                        break;
                    if (window == m_session) {
                        after = true;
                        continue;
                    }
                    if (!after || !IsWindowVisible(window))
                        continue;
                    wchar_t name[260] = {};
                    GetClassNameW(window, name, 260);
                    if (std::wstring(name) == L"VekClipIgnored")
                        continue;
                    if (remote.topmost && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST))
                        continue;
                    RECT rect;
                    GetWindowRect(window, &rect);
                    HRGN cover = CreateRectRgnIndirect(&rect);
                    CombineRgn(part, part, cover, RGN_DIFF);
                    DeleteObject(cover);
                }
                const RECT edges[4] = {{0, 0, m_cx, work.top}, {work.right, 0, m_cx, m_cy},
                                       {0, work.bottom, m_cx, m_cy}, {0, 0, work.left, m_cy}};
                for (const RECT& edge : edges) {
                    HRGN outside = CreateRectRgnIndirect(&edge);
                    CombineRgn(part, part, outside, RGN_DIFF);
                    DeleteObject(outside);
                }
            }
            CombineRgn(region, region, part, RGN_OR);
            DeleteObject(part);
        }
        return region;
    }

    // The session window shows exactly the expected region (hidden when it is empty).
    void ExpectRegion(const char* what)
    {
        // The X server's answers to the restacking may still reorder the windows once this
        // thread looks at its messages: compare only a recomputation during which the Z order
        // stood still.
        unsigned long built = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            const std::vector<HWND> before = ZOrder();
            const unsigned long builds = PluginSession::Get().Clip().BuildCount();
            PluginSession::Get().Clip().Recompute(m_session, nullptr);
            built = PluginSession::Get().Clip().BuildCount() - builds;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            if (ZOrder() == before)
                break;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        m_lastBuilds = built;
        HRGN expected = Expected();
        RECT box;
        if (GetRgnBox(expected, &box) == NULLREGION) {
            EXPECT_FALSE(IsWindowVisible(m_session)) << what;
        } else {
            HRGN actual = CreateRectRgn(0, 0, 0, 0);
            EXPECT_NE(ERROR, GetWindowRgn(m_session, actual)) << what;
            HRGN difference = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(difference, actual, expected, RGN_XOR);
            RECT wrong = {};
            GetRgnBox(difference, &wrong);
            std::string session;
            EnumDesktopWindows(nullptr, &DescribeWindow, reinterpret_cast<LPARAM>(&session));
            std::string remotes = "built " + std::to_string(built) + " inputs:";
            for (const ClipHelper::ZItem& item : PluginSession::Get().Clip().LastInputs().zorder) {
                char line[80];
                snprintf(line, sizeof line, " %p:%d", (void*)item.window, static_cast<int>(item.kind));
                remotes += line;
            }
            remotes += "\n";
            for (const Remote& remote : m_remotes) {
                char line[200];
                snprintf(line, sizeof line, "  remote %x (%ld,%ld,%ld,%ld) top=%d iconic=%d local=%d dummy=%p\n",
                         remote.window, remote.rect.left, remote.rect.top, remote.rect.right, remote.rect.bottom,
                         remote.topmost, remote.iconic, remote.local, (void*)remote.dummy);
                remotes += line;
            }
            EXPECT_TRUE(EqualRgn(actual, expected))
                << what << ": they differ within (" << wrong.left << "," << wrong.top << "," << wrong.right << ","
                << wrong.bottom << "), the session window shows its centre: "
                << PtInRegion(actual, 900, 300) << PtInRegion(expected, 900, 300) << PtInRegion(actual, 830, 370)
                << PtInRegion(expected, 830, 370)
                << "\nZ order:\n" << session << remotes;
            DeleteObject(difference);
            EXPECT_TRUE(IsWindowVisible(m_session)) << what;
            DeleteObject(actual);
        }
        DeleteObject(expected);
    }

    unsigned long m_lastBuilds = 0; // regions built by the last ExpectRegion
    int m_cx = 0, m_cy = 0;
    RECT m_savedWork = {};
    HWND m_session = nullptr;
    std::vector<Remote> m_remotes;
    std::vector<HWND> m_windows;
};

void Place(HWND window, HWND after)
{
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

} // namespace

TEST_F(ClipRegionTest, OneWalkGivesTheRegionOfAWalkPerRemoteWindow)
{
    // Seeded arrangements: remote windows with and without local windows, dummy windows above and
    // below the session window and among the occluders, topmost remote windows and occluders,
    // hidden occluders, minimized remote windows, a dummy window not made yet, a work area.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const int remotes = 12 + pick(20), occluders = 4 + pick(8);
        RECT work = {pick(2) * 40, 0, m_cx - pick(2) * 60, m_cy - pick(2) * 80};
        ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0));
        std::vector<HWND> stack; // local windows to order, dummy windows and occluders
        for (int i = 0; i < remotes; ++i) {
            const int x = pick(m_cx - 200) - 20, y = pick(m_cy - 150) - 20;
            Remote remote{kFirstRemote + seed * 100 + i, RECT{x, y, x + 60 + pick(300), y + 40 + pick(200)},
                          pick(5) == 0, pick(8) == 0, pick(6) != 0, nullptr};
            if (remote.local && pick(10) != 0) {
                // As VekDwh makes them: 1 x 1, far off the screen.
                remote.dummy = Keep(MakePlainWindow(L"VekClipDummy", RECT{-100000, -100000, -99999, -99999}, 0, true));
                stack.push_back(remote.dummy);
            }
            AddRemote(remote);
        }
        for (int i = 0; i < occluders; ++i) {
            const int x = pick(m_cx - 300), y = pick(m_cy - 300);
            const wchar_t* cls = pick(6) == 0 ? L"VekClipIgnored" : L"VekClipOccluder";
            stack.push_back(Keep(MakePlainWindow(cls, RECT{x, y, x + 50 + pick(250), y + 50 + pick(250)},
                                            pick(4) == 0 ? WS_EX_TOPMOST : 0, pick(7) != 0)));
        }
        std::shuffle(stack.begin(), stack.end(), random);
        // The session window somewhere near the top; the rest below it in the shuffled order, a
        // few above it.
        HWND previous = HWND_TOP;
        const size_t above = static_cast<size_t>(pick(3));
        for (size_t i = 0; i < stack.size(); ++i) {
            if (i == above) {
                Place(m_session, previous);
                previous = m_session;
            }
            Place(stack[i], previous);
            previous = stack[i];
        }
        ExpectRegion("arrangement");
        // A local window moves over the remote windows: the next recomputation follows.
        if (occluders > 0) {
            SetWindowPos(m_windows.back(), nullptr, 10, 10, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
            ExpectRegion("an occluder moved");
        }
        TearDown();
        m_remotes.clear();
        m_windows.clear();
        SetUp();
    }
}

TEST_F(ClipRegionTest, UnchangedInputsBuildNothingAndEachKindOfChangeBuildsOnce)
{
    const RECT rect = {100, 100, 500, 400};
    HWND dummy = Keep(MakePlainWindow(L"VekClipDummy", RECT{-100000, -100000, -99999, -99999}, 0, true));
    HWND occluder = Keep(MakePlainWindow(L"VekClipOccluder", RECT{150, 150, 250, 250}, 0, true));
    Place(m_session, HWND_TOP);
    Place(occluder, m_session);
    Place(dummy, occluder);
    AddRemote(Remote{kFirstRemote + 1, rect, false, false, true, dummy});
    ClipHelper& helper = PluginSession::Get().Clip();
    ExpectRegion("first");

    struct ChangeCase {
        const char* name;
        std::function<void()> change; // null: nothing changes
        unsigned long builds;
    };
    const ChangeCase cases[] = {
        {"nothing", nullptr, 0},
        {"nothing again", nullptr, 0},
        {"the remote window moves", [&] { MoveRemote(0, RECT{110, 100, 510, 400}); }, 1},
        {"the same values reported again", [&] { MoveRemote(0, RECT{110, 100, 510, 400}); }, 0},
        {"an occluder moves", [&] { SetWindowPos(occluder, nullptr, 300, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }, 1},
        {"the Z order changes", [&] { Place(dummy, m_session); }, 1},
        {"the work area changes", [&] {
             RECT work = {0, 0, m_cx, m_cy - 200};
             SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0);
         }, 1},
        {"the region was changed by someone else", [&] { helper.ForgetApplied(); }, 1},
        {"a recomputation is asked for", [&] { helper.ResetTick(); }, 1},
        {"a window is added", [&] { AddRemote(Remote{kFirstRemote + 2, RECT{600, 100, 700, 200}, false, false, false, nullptr}); }, 1},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change)
            c.change();
        ExpectRegion(c.name);
        EXPECT_EQ(c.builds, m_lastBuilds);
    }
}
