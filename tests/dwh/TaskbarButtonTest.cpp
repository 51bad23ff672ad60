// The dummy windows on a real taskbar, Wine's on the "shell" desktop (ShellDesktop.h). The
// controller and VekDwh both run on that desktop, as the client and the host share the user's.

#include "ShellDesktop.h"

#include <libcommon/DummyWindowProtocol.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// TaskbarLooksAgain: Wine's taskbar looks at the windows' visibility only when a top-level window
// comes or goes (or a tray icon changes), not when one is hidden. Once the window under test is
// hidden, a dummy window made and deleted (HostSession::Sync) brings the buttons up to date;
// without it a hide that lands after the taskbar's last look keeps its button on Wine alone.

TEST(DummyWindowTaskbar, OneButtonPerDummyWindowAndItsActionsReachTheController)
{
    ASSERT_NE(ShellDesktop::Instance(), nullptr) << "no taskbar on the shell desktop";
    ShellDesktop& shell = *ShellDesktop::Instance();
    shell.RunOnDesktop([&] {
        HostSession session(kShellDesktopName);
        ASSERT_TRUE(session.Started());
        FakeController& controller = session.Controller();

        // One button per dummy window, and only for them (the controller window is not shown).
        HWND first = session.NewDummy(1);
        HWND second = session.NewDummy(2);
        ASSERT_TRUE(first && second);
        SetWindowTextW(first, L"Remote one (Remote)"); // as the controller names them
        SetWindowTextW(second, L"Remote two (Remote)");
        EXPECT_TRUE(WaitUntil([&] { return shell.ShowsButtonOf(first) && shell.ShowsButtonOf(second); }, 30000));
        EXPECT_EQ(shell.VisibleButtonsOf(session.Host().Id()), 2);

        // A click on a button activates the dummy window: reported, and the foreground goes back
        // to the controller. (The first window's button: the newest dummy window is still the
        // host thread's active window, and Wine sends no activation messages for a window that
        // regains the foreground while its thread still counts it active.)
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == controller.Window(); }, 2000));
        controller.Clear();
        SendMessageW(shell.ButtonOf(first), BM_CLICK, 0, 0);
        ControllerMessage m = {};
        EXPECT_TRUE(controller.WaitFor(VEK_DW_ACTIVE, 1, 5000, &m));
        EXPECT_EQ(m.lParam, 0);
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == controller.Window(); }, 2000));

        // The button's context menu asks the window for its system menu at the click point,
        // which may lie on a monitor left of the primary one.
        SendMessageW(shell.Tray(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(shell.ButtonOf(second)),
                     MAKELPARAM(-300, 700));
        ASSERT_TRUE(controller.WaitFor(VEK_DW_MENU, 2, 5000, &m));
        EXPECT_EQ(DecodeMenuPoint(m.lParam).x, -300);
        EXPECT_EQ(DecodeMenuPoint(m.lParam).y, 700);

        // A click on a minimized window's button restores it, reported as a restore.
        SendMessageW(second, controller.Message(), VEK_DW_SYSCOMMAND, 1);
        ASSERT_TRUE(WaitUntil([&] { return IsIconic(second) != FALSE; }, 2000));
        controller.Clear();
        SendMessageW(shell.ButtonOf(second), BM_CLICK, 0, 0);
        ASSERT_TRUE(controller.WaitFor(VEK_DW_SYSCOMMAND, 2, 5000, &m));
        EXPECT_EQ(m.lParam, kSysCommandRestore);
        EXPECT_TRUE(WaitUntil([&] { return !IsIconic(second); }, 2000));
        EXPECT_TRUE(shell.ShowsButtonOf(second));

        // A hidden remote window loses its button; a deleted one loses it for good.
        EXPECT_EQ(SendMessageW(second, controller.Message(), VEK_DW_SHOWSTATE, 0), 0);
        EXPECT_FALSE(IsWindowVisible(second));
        ASSERT_TRUE(session.Sync()); // see TaskbarLooksAgain
        EXPECT_TRUE(WaitUntil([&] { return !shell.ShowsButtonOf(second); }, 30000));
        EXPECT_TRUE(shell.ShowsButtonOf(first));
        session.DeleteDummy(1);
        EXPECT_TRUE(WaitUntil([&] { return shell.ButtonOf(first) == nullptr; }, 30000));
        EXPECT_EQ(shell.VisibleButtonsOf(session.Host().Id()), 0);
    });
}

// A hide is carried out at the window's next WM_SIZE. The plug-in sends show states back to back:
// one without visibility bits in between (a restore or minimize of another window, or the hidden
// window's own minimize) must not cancel the pending hide, or the hidden remote window keeps its
// button.
TEST(DummyWindowTaskbar, PendingHideOutlivesShowStatesWithoutVisibilityBits)
{
    ASSERT_NE(ShellDesktop::Instance(), nullptr) << "no taskbar on the shell desktop";
    ShellDesktop& shell = *ShellDesktop::Instance();
    struct Case {
        const char* name;
        bool toHidden; // the show state between goes to the window whose hide is pending
        uint32_t bits;
    };
    const Case cases[] = {
        {"another window restored", false, 1},
        {"another window minimized", false, 3},
        {"the hidden window minimized", true, 3},
    };
    shell.RunOnDesktop([&] {
        HostSession session(kShellDesktopName);
        ASSERT_TRUE(session.Started());
        const UINT message = session.Controller().Message();
        int32_t id = 10;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            HWND hidden = session.NewDummy(++id);
            HWND other = session.NewDummy(++id);
            ASSERT_TRUE(hidden && other);
            ASSERT_TRUE(WaitUntil([&] { return shell.ShowsButtonOf(hidden) && shell.ShowsButtonOf(other); }, 30000));

            EXPECT_EQ(SendMessageW(hidden, message, VEK_DW_SHOWSTATE, 4), 0); // hide at the next WM_SIZE
            EXPECT_EQ(SendMessageW(c.toHidden ? hidden : other, message, VEK_DW_SHOWSTATE, c.bits), 0);
            ASSERT_TRUE(session.Sync());
            if (!IsIconic(hidden)) // the remote window's minimize reaches its dummy window
                EXPECT_EQ(SendMessageW(hidden, message, VEK_DW_SYSCOMMAND, 1), 0);
            EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(hidden); }, 30000))
                << "the hidden remote window was left visible";
            ASSERT_TRUE(session.Sync()); // see TaskbarLooksAgain
            EXPECT_TRUE(WaitUntil([&] { return !shell.ShowsButtonOf(hidden); }, 30000))
                << "the hidden remote window kept its taskbar button";
            EXPECT_TRUE(IsIconic(hidden));
            EXPECT_TRUE(shell.ShowsButtonOf(other));

            session.DeleteDummy(id - 1);
            session.DeleteDummy(id);
            ASSERT_TRUE(session.Sync());
        }
    });
}

} // namespace
