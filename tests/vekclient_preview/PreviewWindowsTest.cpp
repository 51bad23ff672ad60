// The connection preview's child windows under Wine: the status window and the button bar as real
// children of a session window, with their Qt content in native child windows; the parts' places
// for client heights around 196, the host window's region and scaling (also with a screen left of
// the primary), leaving the preview (title, region, hidden parts, host size), the buttons' messages
// to the session window, and a gallery image of the status window.
#include "session/preview/PreviewGeometry.h"
#include "session/preview/StatusWindow.h"
#include "session/preview/NativeParentWidget.h"
#include "dialogs/branding/FLogo.h"
#include "QtTestApp.h"
#include "ScopedScreens.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Received {
    UINT message;
    WPARAM wParam;
};
std::vector<Received> g_received;

LRESULT CALLBACK SessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER || message == WM_USER + 1)
        g_received.push_back({message, wParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// A session window with a control host child, as the preview finds them.
class SessionWindows {
public:
    SessionWindows()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &SessionProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"VekPreviewTestSession";
        RegisterClassW(&wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hbrBackground = CreateSolidBrush(RGB(40, 90, 160));
        wc.lpszClassName = L"VekPreviewTestHost";
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, L"VekPreviewTestSession", L"Remote Desktop Connection",
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 100, 100, 500, 400, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        host = CreateWindowExW(0, L"VekPreviewTestHost", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 480, 400, parent,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~SessionWindows() { DestroyWindow(parent); }
    // Sizes the session window so that its client area is w x h.
    void setClientSize(int w, int h)
    {
        RECT r = {0, 0, w, h};
        AdjustWindowRectEx(&r, GetWindowLongW(parent, GWL_STYLE), FALSE, GetWindowLongW(parent, GWL_EXSTYLE));
        SetWindowPos(parent, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    // A child's rectangle in the session window's client coordinates.
    QRect childRect(HWND child) const
    {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    HWND parent = nullptr;
    HWND host = nullptr;
};

void Pump(int ms = 100)
{
    vektest::WaitFor([] { return false; }, ms);
}

// The host's window region as a box, or false when it has none.
bool HostRegion(HWND host, RegionBox* box)
{
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    const int kind = GetWindowRgn(host, region);
    RECT r = {};
    GetRgnBox(region, &r);
    DeleteObject(region);
    *box = RegionBox{r.left, r.top, r.right, r.bottom};
    return kind == SIMPLEREGION || kind == COMPLEXREGION;
}

class PreviewWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vektest::TestApp(); }
    void SetUp() override { g_received.clear(); }
};

TEST_F(PreviewWindowsTest, LayoutPlacesThePartsAndScalesTheHostIntoTheMiddle)
{
    ScopedScreens screens({QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}, 1); // a screen left of the primary
    SessionWindows session;
    CStatusWindow preview;
    ASSERT_TRUE(preview.attach(session.parent, session.host));
    ASSERT_TRUE(preview.m_hWnd && preview.ctrlWindow().m_hWnd);
    EXPECT_EQ(session.parent, GetParent(preview.m_hWnd));
    EXPECT_EQ(session.parent, GetParent(preview.ctrlWindow().m_hWnd));
    // The control draws the union; the preview shows the primary screen's part of it.
    EXPECT_EQ(QRect(0, 0, 3200, 1080), preview.desktopRect());
    EXPECT_EQ(QRect(1280, 0, 1920, 1080), preview.visibleRect());
    // The Qt content lives in native children of the two windows.
    ASSERT_TRUE(preview.content() && preview.ctrlWindow().content());
    EXPECT_EQ(preview.m_hWnd, GetParent(preview.content()->handle()));
    EXPECT_EQ(preview.ctrlWindow().m_hWnd, GetParent(preview.ctrlWindow().content()->handle()));
    for (const char* name : {"frLogoContainer", "frStatus", "gbStatus", "icApp", "laApp"})
        EXPECT_TRUE(preview.content()->findChild<QWidget*>(QLatin1String(name))) << name;
    for (const char* name : {"frUI", "bnDetails", "bnCancel"})
        EXPECT_TRUE(preview.ctrlWindow().content()->findChild<QWidget*>(QLatin1String(name))) << name;

    const QSize hostBefore(480, 400);
    for (int h : {400, 197, 196}) {
        SCOPED_TRACE(h);
        MoveWindow(session.host, 0, 0, hostBefore.width(), hostBefore.height(), FALSE);
        SetWindowRgn(session.host, nullptr, FALSE);
        session.setClientSize(480, h);
        preview.layout();
        Pump(50);
        const PreviewLayout expected = layoutPreview(QSize(480, h), preview.desktopRect(), preview.visibleRect());
        EXPECT_EQ(QRect(0, 0, 480, 148), session.childRect(preview.m_hWnd));
        EXPECT_EQ(QRect(0, h - 48, 480, 48), session.childRect(preview.ctrlWindow().m_hWnd));
        EXPECT_EQ(QSize(480, 148), preview.content()->size());
        RegionBox box;
        if (h > 196) {
            ASSERT_TRUE(HostRegion(session.host, &box));
            EXPECT_TRUE(expected.host.region == box);
            EXPECT_EQ(QRect(expected.host.position, expected.host.size), session.childRect(session.host));
            EXPECT_LT(session.childRect(session.host).left(), 0) << "the primary's part starts right of the union's";
            EXPECT_EQ(h - 196, box.bottom - box.top) << "the area between the two parts";
        } else {
            EXPECT_FALSE(HostRegion(session.host, &box));
            EXPECT_EQ(QRect(QPoint(0, h), hostBefore), session.childRect(session.host)) << "moved, not resized";
        }
        // The preview's parts lie above the host in the sibling order.
        EXPECT_EQ(preview.ctrlWindow().m_hWnd, GetWindow(session.parent, GW_CHILD));
    }
}

TEST_F(PreviewWindowsTest, LeavingRestoresTitleRegionAndHostAndHidesTheParts)
{
    ScopedScreens screens({QRect(0, 0, 1280, 1024)}, 0);
    SessionWindows session;
    session.setClientSize(480, 400);
    CStatusWindow preview;
    ASSERT_TRUE(preview.attach(session.parent, session.host));
    preview.setSingleMonitor();
    EXPECT_EQ(QRect(0, 0, 1280, 1024), preview.desktopRect());
    EXPECT_EQ(preview.desktopRect(), preview.visibleRect());
    preview.setParentTitle(QStringLiteral("Connecting to srv..."));
    EXPECT_EQ(QStringLiteral("Remote Desktop Connection"), preview.savedTitle());
    preview.layout();
    RegionBox box;
    ASSERT_TRUE(HostRegion(session.host, &box));
    // Visible equal to the desktop: the host gets exactly the area and a region over all of it.
    EXPECT_TRUE((RegionBox{0, 0, 480, 204}) == box);
    EXPECT_EQ(QRect(0, 148, 480, 204), session.childRect(session.host));

    session.setClientSize(520, 300);
    preview.leave();
    wchar_t title[64] = {};
    GetWindowTextW(session.parent, title, 64);
    EXPECT_STREQ(L"Remote Desktop Connection", title);
    EXPECT_EQ(QStringLiteral("Connecting to srv..."), preview.savedTitle()) << "the preview's title is kept in turn";
    EXPECT_FALSE(HostRegion(session.host, &box));
    EXPECT_FALSE(IsWindowVisible(preview.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(preview.ctrlWindow().m_hWnd));
    EXPECT_EQ(QRect(0, 0, 520, 300), session.childRect(session.host));

    // Without a region of its own, leaving leaves the host's region alone.
    SetWindowRgn(session.host, CreateRectRgn(1, 2, 30, 40), FALSE);
    preview.leave();
    ASSERT_TRUE(HostRegion(session.host, &box));
    EXPECT_TRUE((RegionBox{1, 2, 30, 40}) == box);

    // A later preview shows the parts again.
    ASSERT_TRUE(preview.attach(session.parent, session.host));
    preview.layout();
    EXPECT_TRUE(IsWindowVisible(preview.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(preview.ctrlWindow().m_hWnd));
}

TEST_F(PreviewWindowsTest, ButtonsTellTheSessionWindow)
{
    ScopedScreens screens({QRect(0, 0, 1280, 1024)}, 0);
    SessionWindows session;
    session.setClientSize(480, 196);
    CStatusWindow preview;
    ASSERT_TRUE(preview.attach(session.parent, session.host));
    preview.layout();
    Pump();
    CCtrlWindow& bar = preview.ctrlWindow();
    ASSERT_TRUE(bar.detailsButton() && bar.cancelButton());
    EXPECT_EQ(1, bar.expanded());
    QTest::mouseClick(bar.detailsButton(), Qt::LeftButton);
    EXPECT_EQ(0, bar.expanded());
    QTest::mouseClick(bar.detailsButton(), Qt::LeftButton);
    EXPECT_EQ(1, bar.expanded());
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    ASSERT_EQ(3u, g_received.size());
    EXPECT_EQ(UINT(WM_USER), g_received[0].message);
    EXPECT_EQ(0u, g_received[0].wParam);
    EXPECT_EQ(UINT(WM_USER), g_received[1].message);
    EXPECT_EQ(1u, g_received[1].wParam);
    EXPECT_EQ(UINT(WM_USER + 1), g_received[2].message);
    EXPECT_EQ(0u, g_received[2].wParam);
}

TEST_F(PreviewWindowsTest, StatusWindowGalleryImage)
{
    ScopedScreens screens({QRect(0, 0, 1280, 1024)}, 0);
    SessionWindows session;
    session.setClientSize(480, 196);
    CStatusWindow preview;
    ASSERT_TRUE(preview.attach(session.parent, session.host));
    preview.setParentTitle(QStringLiteral("Connecting to srv-apply..."));
    preview.setGroupTitle(QStringLiteral("Starting"));
    preview.setAppText(QStringLiteral("Calculator"));
    preview.setAppIcon(QIcon(QStringLiteral(":/images/images/seamless.png")).pixmap(32, 32));
    preview.setVEKRemoteAppMode();
    preview.layout();
    EXPECT_EQ(QStringLiteral("Starting"), preview.groupBox()->title());
    EXPECT_EQ(QStringLiteral("Calculator"), preview.appText()->text());
    EXPECT_FALSE(preview.appIcon()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(preview.logo()->statusText().contains(QStringLiteral("<b>VEK</b>")));
    SetForegroundWindow(session.parent);
    Pump(400);

    // What the user sees: the session window's client area captured from the screen.
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(reinterpret_cast<WId>(session.parent), 0, 0, 480, 196);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(vektest::GalleryFolder() + QStringLiteral("/preview_status_window.png")));
    // The status panel is drawn (not the host's blue, not one flat colour), the bar holds buttons.
    const QImage image = shot.toImage();
    const QRgb hostBlue = qRgb(40, 90, 160);
    int distinct = 0;
    QRgb previous = image.pixel(5, 5);
    for (int y = 0; y < 148; y += 4) {
        for (int x = 0; x < 480; x += 4) {
            const QRgb p = image.pixel(x, y);
            EXPECT_NE(hostBlue, p) << x << "," << y;
            if (p != previous)
                ++distinct;
            previous = p;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(distinct, 20);
}

} // namespace
