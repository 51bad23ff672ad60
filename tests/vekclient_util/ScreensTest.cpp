// Screen geometry over given screen layouts, the functions behind the provider seam, and the
// real desktop of the test display.
#include <gtest/gtest.h>

#include <QWidget>
#include <windows.h>

#include "UtilTestSupport.h"
#include "app/util/Screens.h"

namespace {

// A provider with a fixed layout. It reports a virtual desktop whenever there is more than one
// screen, and screenNumberOf gives widgetScreen for any non-null widget and the primary index for
// null.
class FakeScreens : public ScreenProvider {
public:
    FakeScreens(QVector<QRect> s, int primary, bool available = true)
        : screens_(std::move(s)), primary_(primary), available_(available) {}
    bool available() const override { return available_; }
    QVector<QRect> screens() const override { return screens_; }
    int primaryScreen() const override { return primary_; }
    bool isVirtualDesktop() const override { return screens_.size() > 1; }
    int screenNumberOf(const QWidget* w) const override { return w ? widgetScreen : primary_; }
    // Public so a test can choose which screen a widget reports, as LogScreensWritesTheLayout sets
    // to 1.
    int widgetScreen = 0;

private:
    QVector<QRect> screens_;
    int primary_;
    bool available_;
};

// Installs a layout for one test and puts the desktop back afterwards.
struct ScopedScreens {
    FakeScreens screens;
    // Forwards every argument to the FakeScreens constructor and installs it. The provider lives
    // inside this object, so the pointer handed to setScreenProvider stays valid exactly as long
    // as the scope.
    template <typename... A>
    explicit ScopedScreens(A&&... a) : screens(std::forward<A>(a)...) { setScreenProvider(&screens); }
    ~ScopedScreens() { setScreenProvider(nullptr); }
};

// A named layout with its primary index and the expected span, full union and largest size.
struct GeometryRow {
    const char* name;
    QVector<QRect> screens;
    int primary;
    QRect span;
    QRect virtualDesktop;
    QSize largest;
};

// Before any application object exists there is no desktop: the documented stand-in rectangles.
TEST(ScreensWithoutDesktop, FallbackRectangles) {
    // Fails if an earlier test already created the application object, so this test must run
    // before any test that calls TestApp().
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(screenProvider().available());
    EXPECT_EQ(screenCount(), 0);
    // QRect corner points are inclusive, so (0,0) to (639,479) is 640 by 480.
    EXPECT_EQ(screenRect(0), QRect(QPoint(0, 0), QPoint(639, 479)));
    EXPECT_EQ(screenRectAt(QPoint(10, 10)), QRect(0, 0, 0, 0));
    EXPECT_EQ(screenRectOf(nullptr), QRect(0, 0, 0, 0));
    EXPECT_EQ(largestScreenSize(), QSize(640, 480));
}

// virtualDesktopRect is the plain union of all screens. spanWorkArea starts at the primary and
// adds neighbours only while the total width stays within 4096. Two 2560 screens would give 5120,
// so only the primary is kept; three 1600 screens stop at 3200 because the third would make 4800.
// A screen of another height (1024 beside 800) or of zero width is never added. largestScreenSize
// picks the widest screen and the taller one on a tie, yet the 600x800 portrait row gives 640x480.
TEST(ScreenGeometry, LayoutTable) {
    const GeometryRow rows[] = {
        {"one screen", {QRect(0, 0, 1024, 768)}, 0, QRect(0, 0, 1024, 768),
         QRect(0, 0, 1024, 768), QSize(1024, 768)},
        {"two 1280 side by side", {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024)}, 0,
         QRect(0, 0, 2560, 1024), QRect(0, 0, 2560, 1024), QSize(1280, 1024)},
        {"secondary on the left", {QRect(0, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024)}, 0,
         QRect(-1280, 0, 2560, 1024), QRect(-1280, 0, 2560, 1024), QSize(1280, 1024)},
        {"two 2560 (wider than 4096)", {QRect(0, 0, 2560, 1440), QRect(2560, 0, 2560, 1440)}, 0,
         QRect(0, 0, 2560, 1440), QRect(0, 0, 5120, 1440), QSize(2560, 1440)},
        {"unequal heights", {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 800)}, 0,
         QRect(0, 0, 1280, 1024), QRect(0, 0, 2560, 1024), QSize(1280, 1024)},
        {"portrait 600x800", {QRect(0, 0, 600, 800)}, 0, QRect(0, 0, 600, 800),
         QRect(0, 0, 600, 800), QSize(640, 480)},
        {"three in a row, primary in the middle",
         {QRect(1024, 0, 1024, 768), QRect(0, 0, 1024, 768), QRect(2048, 0, 1024, 768)}, 0,
         QRect(0, 0, 3072, 768), QRect(0, 0, 3072, 768), QSize(1024, 768)},
        {"three 1600: the third would pass 4096",
         {QRect(0, 0, 1600, 900), QRect(1600, 0, 1600, 900), QRect(-1600, 0, 1600, 900)}, 0,
         QRect(0, 0, 3200, 900), QRect(-1600, 0, 4800, 900), QSize(1600, 900)},
        {"secondary is primary, first screen on its left",
         {QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1280, 1024)}, 1, QRect(-1280, 0, 2560, 1024),
         QRect(-1280, 0, 2560, 1024), QSize(1280, 1024)},
        {"equally wide, the taller wins", {QRect(0, 0, 1280, 720), QRect(1280, 0, 1280, 1024)}, 0,
         QRect(0, 0, 1280, 720), QRect(0, 0, 2560, 1024), QSize(1280, 1024)},
        {"a screen without width never joins", {QRect(0, 0, 800, 600), QRect(800, 0, 0, 600)}, 0,
         QRect(0, 0, 800, 600), QRect(0, 0, 800, 600), QSize(800, 600)},
    };
    for (const GeometryRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenGeometry::spanWorkArea(row.screens, row.primary), row.span);
        EXPECT_EQ(ScreenGeometry::virtualDesktopRect(row.screens), row.virtualDesktop);
        EXPECT_EQ(ScreenGeometry::largestScreenSize(row.screens), row.largest);
        // Checked for every row, independently of the expected span.
        EXPECT_LE(ScreenGeometry::spanWorkArea(row.screens, row.primary).width(), 4096);
    }
}

// right() and bottom() are width-1 and height-1, so two 1280 screens end at column 2559. An empty
// list gives the rectangle from (0,0) to (-1,-1), which has zero width and height.
TEST(ScreenGeometry, InclusiveEdgesAndEmptyUnion) {
    const QRect span = ScreenGeometry::spanWorkArea({QRect(0, 0, 1280, 1024),
                                                     QRect(1280, 0, 1280, 1024)}, 0);
    EXPECT_EQ(span.right(), 2559);
    EXPECT_EQ(span.bottom(), 1023);
    const QRect none = ScreenGeometry::virtualDesktopRect({});
    EXPECT_EQ(none, QRect(QPoint(0, 0), QPoint(-1, -1)));
}

// Indices -1 and 3 are out of range and both give the primary screen. The 1024x768 screen on the
// right differs in height, so the span holds only the primary and the left screen. The union's
// right edge is 2303 because 1280 + 1024 = 2304 is exclusive.
TEST(Screens, ThroughTheProvider) {
    ScopedScreens s(QVector<QRect>{QRect(0, 0, 1280, 1024), QRect(-1280, 0, 1280, 1024),
                                   QRect(1280, 0, 1024, 768)},
                    0);
    EXPECT_EQ(screenCount(), 3);
    EXPECT_EQ(screenRect(1), QRect(-1280, 0, 1280, 1024));
    EXPECT_EQ(screenRect(-1), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(screenRect(3), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(screenRectAt(QPoint(-5, 100)), QRect(-1280, 0, 1280, 1024));
    EXPECT_EQ(screenRectAt(QPoint(1300, 700)), QRect(1280, 0, 1024, 768));
    // A point on no screen: the primary one.
    EXPECT_EQ(screenRectAt(QPoint(1300, 900)), QRect(0, 0, 1280, 1024));
    EXPECT_EQ(spanWorkArea(), QRect(-1280, 0, 2560, 1024));
    EXPECT_EQ(virtualDesktopRect(), QRect(QPoint(-1280, 0), QPoint(2303, 1023)));
    EXPECT_EQ(largestScreenSize(), QSize(1280, 1024));
    EXPECT_EQ(screenRectOf(nullptr), QRect(0, 0, 1280, 1024));
}

TEST(Screens, LogScreensWritesTheLayout) {
    // A QWidget needs the application object, which TestApp() provides.
    TestApp();
    ScopedScreens s(QVector<QRect>{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768)}, 0);
    s.screens.widgetScreen = 1;
    QWidget widget;
    LogRecorder log;
    logScreens(&widget);
    const QStringList lines = log.lines();
    // Six lines are expected: the screen count, the virtual-desktop flag, the primary index, one
    // line per screen, and the widget's screen.
    ASSERT_EQ(lines.size(), 6) << log.text().toStdString();
    const char* expected[] = {
        "NumScreens: 2", "IsVirtualDesktop: true", "PrimaryScreen: 0",
        "Screen 0 : 0 / 0  -  1280 x 1024", "Screen 1 : 1280 / 0  -  1024 x 768",
        "Widget's screen: 1 , 1280 / 0  -  1024 x 768"};
    for (int i = 0; i < 6; ++i) {
        // Every line must carry the "Display" category marker.
        EXPECT_TRUE(lines[i].contains("\"Display\")")) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString();
    }
}

TEST(Screens, VirtualDesktopLogsEachScreen) {
    ScopedScreens s(QVector<QRect>{QRect(0, 0, 800, 600), QRect(800, 0, 800, 600)}, 0);
    LogRecorder log;
    virtualDesktopRect();
    // One log line per screen. The second gives the second screen's inclusive left, right, top and
    // bottom: 800, 1599, 0, 599.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[1].contains("800 1599 0 599")) << log.text().toStdString();
}

// The real provider on the test display: one screen, as Wine on the virtual display shows it.
TEST(Screens, RealDesktopOfTheTestDisplay) {
    // The destructor of every earlier ScopedScreens cleared the fake, so this reaches the real
    // provider, which needs the application object.
    TestApp();
    ASSERT_TRUE(screenProvider().available());
    ASSERT_GE(screenCount(), 1);
    const QRect primary = screenRect(-1);
    EXPECT_EQ(primary.topLeft(), QPoint(0, 0));
    // The primary screen must match the system's own primary-screen metrics.
    EXPECT_EQ(primary.width(), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(primary.height(), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(screenRectAt(QPoint(1, 1)), primary);
    QWidget w;
    w.setGeometry(20, 20, 100, 100);
    EXPECT_EQ(screenRectOf(&w), primary);
    // The span equals the primary only for one screen within the 4096 limit; other layouts get no
    // check here.
    if (screenCount() == 1 && primary.width() <= 4096)
        EXPECT_EQ(spanWorkArea(), primary);
}

} // namespace
