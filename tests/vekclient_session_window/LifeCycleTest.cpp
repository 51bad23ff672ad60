// The session window's life under Wine with the stand-in control: creation and hosting, the
// message map, closing through the control, the failures of WM_CREATE, and the order of the
// teardown (the control's library is freed only after the message loop).
#include "SessionHarness.h"

#include "session/host/AxHost.h"

#include <gtest/gtest.h>

namespace {

QString className(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return QString::fromWCharArray(name);
}

QSize iconSize(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return QSize();
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return QSize(bitmap.bmWidth, bitmap.bmHeight);
}

// The teardown marks, in order; "0" only in the own seamless mode. (A window whose WM_CREATE
// failed may be freed without WM_DESTROY; the module then runs the same teardown.)
void ExpectDestroyMarks(const SessionHarness& h, bool withChannelExit) {
    int at = -1;
    EXPECT_EQ(h.find("Termination", "\"0\"") >= 0, withChannelExit);
    for (const char* mark : {"1", "2", "9", "10", "11", "12", "13"}) {
        const int next = h.find("Termination", QStringLiteral("\"%1\"").arg(mark), at);
        EXPECT_GT(next, at) << "mark " << mark;
        at = next;
    }
    EXPECT_GT(h.find("Termination", "\"GetLockCount:\"", at), at);
    EXPECT_GT(h.find("Termination", "\"PostMessageLoop\"", at), at);
    EXPECT_GT(h.find("Termination", "\"Done WinMain\"", at), at);
}

struct Observed {
    QString windowClass, title, hostClass;
    LONG_PTR exStyle = 0;
    int hostId = 0;
    QSize bigIcon, smallIcon;
    bool registered = true;
    LRESULT quitOkAnswer = -1, helloAnswer = -1;
    bool visibleAfterQuitOk = false;
    bool aliveAfterClose = false;
    int requestCloses = 0;
};

TEST(SessionWindowLifeCycle, HostsTheControlDispatchesItsMapAndClosesThroughTheControl) {
    SessionHarness h(L"window-life");
    // Closing asks the control; the control asks the window (ConfirmClose) and only then
    // disconnects. The first close is refused by the user, the second allowed.
    h.standIn.SetEvents({"connect Connecting", "connect Connected", "connect LoginComplete", "close ConfirmClose 1",
                         "close Disconnected 1"});
    h.boxAnswers = {IDCANCEL, IDOK};
    Observed seen;
    h.step([&](CMainWindow& w) {
        seen.windowClass = className(w.m_hWnd);
        wchar_t title[128] = {};
        GetWindowTextW(w.m_hWnd, title, 128);
        seen.title = QString::fromWCharArray(title);
        seen.exStyle = GetWindowLongPtrW(w.m_hWnd, GWL_EXSTYLE);
        seen.hostClass = className(w.axHost());
        seen.hostId = GetDlgCtrlID(w.axHost());
        seen.bigIcon = iconSize(reinterpret_cast<HICON>(SendMessageW(w.m_hWnd, WM_GETICON, ICON_BIG, 0)));
        seen.smallIcon = iconSize(reinterpret_cast<HICON>(SendMessageW(w.m_hWnd, WM_GETICON, ICON_SMALL, 0)));
        seen.registered = w.messageNumbers().allRegistered() || w.messageNumbers().hello != 0;
        // The plug-in's numbers exist process-wide; outside the own mode the window must not take
        // them, although the same numbers arrive.
        seen.quitOkAnswer = SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPQUITOK"), 30, 0);
        seen.visibleAfterQuitOk = IsWindowVisible(w.m_hWnd) != FALSE;
        seen.helloAnswer = SendMessageW(w.m_hWnd, PluginMessage(L"VEKAPPHELLO"), 4, 5);
        // The map routes each message to its handler.
        SendMessageW(w.m_hWnd, WM_DEVICECHANGE, 7, 9);
        SendMessageW(w.m_hWnd, WM_SETFOCUS, 0, 0);
    });
    h.step([&](CMainWindow& w) {
        SendMessageW(w.m_hWnd, WM_CLOSE, 0, 0); // refused in the confirmation box
    });
    h.step([&](CMainWindow& w) {
        seen.aliveAfterClose = IsWindow(w.m_hWnd) != FALSE;
        PostMessageW(w.m_hWnd, WM_CLOSE, 0, 0); // allowed: the control disconnects
    });
    ASSERT_TRUE(h.run()) << h.standIn.Text();

    EXPECT_EQ(seen.windowClass, QStringLiteral("TscShellContainerClass"));
    EXPECT_EQ(seen.title, QStringLiteral("Remote Desktop Connection"));
    EXPECT_TRUE(seen.exStyle & WS_EX_APPWINDOW);
    EXPECT_EQ(seen.hostClass, QStringLiteral("AtlAxWinLic90"));
    EXPECT_EQ(seen.hostId, 1);
    EXPECT_EQ(seen.bigIcon, QSize(32, 32));
    EXPECT_EQ(seen.smallIcon, QSize(16, 16));

    EXPECT_FALSE(seen.registered);
    EXPECT_EQ(seen.quitOkAnswer, 0);
    EXPECT_TRUE(seen.visibleAfterQuitOk);
    EXPECT_EQ(seen.helloAnswer, 0);
    EXPECT_EQ(h.window().clientHelloVersion(), -1);
    EXPECT_EQ(h.find("VEKSeamless", "\"OnVEK"), -1);
    EXPECT_TRUE(h.standIn.Has("call nsc NotifyRedirectDeviceChange 7 9")) << h.standIn.Text();
    EXPECT_GE(h.find("Window Event", "\"OnDeviceChange\""), 0);
    EXPECT_GE(h.find("Window Event", "\"OnFocus\""), 0);
    // The window's first messages reach the map before WM_CREATE.
    const int minMax = h.find("Window Event", "\"OnGetMinMaxInfo\"");
    EXPECT_GE(minMax, 0);
    EXPECT_LT(minMax, h.find("Window Event", "\"OnCreate\""));

    // WM_CLOSE asked the control and did not destroy the window.
    EXPECT_TRUE(seen.aliveAfterClose);
    EXPECT_GE(h.find("Window Event", "\"OnClose\""), 0);
    ASSERT_EQ(h.boxes.size(), 2u);
    EXPECT_EQ(h.boxes[0].caption, QStringLiteral("Remote Desktop Connection"));
    EXPECT_EQ(h.boxes[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
    EXPECT_TRUE(h.standIn.Has("event ConfirmClose hr=0x00000000 out=0")) << h.standIn.Text();
    EXPECT_TRUE(h.standIn.Has("event ConfirmClose hr=0x00000000 out=-1")) << h.standIn.Text();

    // The disconnect ended the session with an ordinary reason: nothing for the run loop to show.
    EXPECT_EQ(h.window().m_lastDisconnectReason, 1);
    EXPECT_TRUE(h.window().m_disconnectText.isEmpty());
    EXPECT_EQ(h.window().m_hWnd, nullptr);
    EXPECT_EQ(h.module().GetLockCount(), 0);
    EXPECT_EQ(h.channelExits, 0); // not the own seamless mode
    ExpectDestroyMarks(h, false);

    // The sink let go before the container closed the control, and the library was freed after
    // the loop with no object of it left.
    const int unadvise = h.standIn.Find("cp Unadvise cookie=");
    const int close = h.standIn.Find("ole Close", unadvise);
    EXPECT_GE(unadvise, 0);
    EXPECT_GT(close, unadvise);
    EXPECT_FALSE(h.library.isLoaded());
    const int detached = h.standIn.Find("detach live=");
    ASSERT_GT(detached, close) << h.standIn.Text();
    EXPECT_EQ(h.standIn.Lines()[static_cast<size_t>(detached)], "detach live=0");
}

TEST(SessionWindowLifeCycle, RefusedEventConnectionShowsTheBoxAndFailsCreation) {
    SessionHarness h(L"window-advise");
    h.standIn.SetFaults(L"fail=Advise");
    ASSERT_TRUE(h.run()) << h.standIn.Text();

    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].text, QStringLiteral("Could not initialize ActiveX control."));
    EXPECT_EQ(h.boxes[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(h.boxes[0].type, static_cast<UINT>(MB_ICONHAND));
    EXPECT_NE(h.boxes[0].owner, nullptr);
    EXPECT_TRUE(h.standIn.Has("cp Advise refused")) << h.standIn.Text();
    EXPECT_EQ(h.standIn.Find("call rdp Connect"), -1);
    EXPECT_EQ(h.window().m_hWnd, nullptr);
    // The run loop's results keep their initial values.
    EXPECT_EQ(h.window().m_lastDisconnectReason, -1);
    EXPECT_TRUE(h.window().m_disconnectText.isEmpty());
    EXPECT_FALSE(h.window().m_userCancelled);
    EXPECT_FALSE(h.window().NeedsRemoteAppFallback());
    EXPECT_EQ(h.module().GetLockCount(), 0);
    EXPECT_EQ(h.channelExits, 0);
    ExpectDestroyMarks(h, false);
    EXPECT_FALSE(h.library.isLoaded());
}

// A failing control call inside WM_CREATE is handled where it happens: the session ends with a
// text for the run loop instead of an error unwinding through the window procedure or a hidden
// window that nothing closes.
TEST(SessionWindowLifeCycle, FailedConnectEndsTheSessionWithATextForTheRunLoop) {
    SessionHarness h(L"window-connectfails");
    h.standIn.SetFaults(L"fail=Connect");
    ASSERT_TRUE(h.run(false, 10000)) << h.standIn.Text();
    EXPECT_TRUE(h.standIn.Has("call rdp Connect -> E_FAIL")) << h.standIn.Text();
    EXPECT_TRUE(h.window().m_disconnectText.startsWith(QStringLiteral("The connection could not be started")))
        << h.window().m_disconnectText.toStdString();
    EXPECT_TRUE(h.boxes.empty());
    EXPECT_EQ(h.window().m_hWnd, nullptr);
    ExpectDestroyMarks(h, false);
    EXPECT_FALSE(h.library.isLoaded());
}

// A container class whose windows refuse to be created: the control has no host.
LRESULT CALLBACK RefuseCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(SessionWindowLifeCycle, MissingHostWindowFailsCreationInsteadOfLeavingAWindowThatCannotClose) {
    SessionHarness h(L"window-nohost");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &RefuseCreation;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = vekhost::kAxWinLicClass;
    ASSERT_NE(RegisterClassExW(&wc), 0);
    const bool ended = h.run(false, 10000);
    UnregisterClassW(vekhost::kAxWinLicClass, GetModuleHandleW(nullptr));
    ASSERT_TRUE(ended) << "the window stayed up without a control";
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].text, QStringLiteral("Could not initialize ActiveX control."));
    EXPECT_EQ(h.standIn.Find("call rdp Connect"), -1);
    EXPECT_EQ(h.window().m_hWnd, nullptr);
    ExpectDestroyMarks(h, false);
}

} // namespace
