// The preview's geometry: the parts' places for client heights around the reserved 196 pixels, and
// the host window's scaling for desktops on every side of the primary screen.
#include "session/preview/PreviewGeometry.h"

#include <gtest/gtest.h>

// Found by gtest through the argument's namespace, so beside HostPlacement.
std::ostream& operator<<(std::ostream& out, const HostPlacement& p)
{
    // Prints the position, the size and the region's corners, so that each failed expectation
    // below shows the whole placement it got.
    return out << "at " << p.position.x() << "," << p.position.y() << " size " << p.size.width() << "x"
               << p.size.height() << " region " << p.region.left << "," << p.region.top << "-" << p.region.right
               << "," << p.region.bottom;
}

namespace {

// Takes the right and bottom as inclusive, so inclusive(0, 0, 1919, 1079) is 1920 x 1080;
// inclusive(0, 0, -1, -1) is an empty rectangle, which the "not yet" cases use.
QRect inclusive(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

TEST(PreviewGeometry, ScalesTheVisiblePartOfTheDesktopIntoTheArea)
{
    // The area lies between the 148-pixel status window and the 48-pixel button bar of a 400-pixel
    // client: 400 - 148 - 48 = 204.
    const QRect area(0, 148, 480, 204);
    const QRect primary = inclusive(0, 0, 1919, 1079);
    struct Case {
        const char* name;
        QRect desktop, visible;
        QPoint position;
        QSize size;
        RegionBox region;
    };
    // In "negative span, visible is the primary", the 1920 x 1080 visible part fills 480 x 204, a
    // quarter across. The 3840-wide desktop then scales to 960. The visible part starts 1920 into
    // it, which scales to 480, so the host sits at x -480 and its region runs from 480 to 960. The
    // empty and zero-height cases fall back to the area itself.
    const Case cases[] = {
        {"visible is the desktop", primary, primary, {0, 148}, {480, 204}, {0, 0, 480, 204}},
        {"primary right of another screen (attach: union moved to 0,0)", inclusive(0, 0, 3839, 1079),
         inclusive(1920, 0, 3839, 1079), {-480, 148}, {960, 204}, {480, 0, 960, 204}},
        {"negative span, visible is the span", inclusive(-1920, 0, 1919, 1079), inclusive(-1920, 0, 1919, 1079),
         {0, 148}, {480, 204}, {0, 0, 480, 204}},
        {"negative span, visible is the primary", inclusive(-1920, 0, 1919, 1079), primary, {-480, 148},
         {960, 204}, {480, 0, 960, 204}},
        {"screen above the primary", inclusive(0, -1080, 1919, 1079), primary, {0, -56}, {480, 408},
         {0, 204, 480, 408}},
        {"screen right of the primary", inclusive(0, 0, 3839, 1079), primary, {0, 148}, {960, 204},
         {0, 0, 480, 204}},
        {"no visible rectangle yet", primary, inclusive(0, 0, -1, -1), {0, 148}, {480, 204}, {0, 0, 480, 204}},
        {"no desktop rectangle yet", inclusive(0, 0, -1, -1), primary, {0, 148}, {480, 204}, {0, 0, 480, 204}},
        {"zero height", primary, inclusive(0, 0, 1919, -1), {0, 148}, {480, 204}, {0, 0, 480, 204}},
    };
    for (const Case& c : cases) {
        const HostPlacement p = scaleHostIntoArea(area, c.desktop, c.visible);
        EXPECT_EQ(p.position, c.position) << c.name << ": " << p;
        EXPECT_EQ(p.size, c.size) << c.name << ": " << p;
        EXPECT_TRUE(p.region == c.region) << c.name << ": " << p;
    }
}

TEST(PreviewGeometry, PartsAroundTheReservedHeight)
{
    const QRect primary = inclusive(0, 0, 1919, 1079);
    struct Case {
        int height;
        bool scaled;
        int areaHeight;
    };
    // Up to 196 pixels (148 + 48) the parts leave no area and the host is not scaled. At 197 the
    // area is 1 pixel high, and at 600 it is 600 - 196 = 404.
    const Case cases[] = {{100, false, 0}, {196, false, 0}, {197, true, 1}, {600, true, 404}};
    for (const Case& c : cases) {
        const PreviewLayout layout = layoutPreview(QSize(480, c.height), primary, primary);
        EXPECT_EQ(layout.status, QRect(0, 0, 480, 148)) << c.height;
        EXPECT_EQ(layout.buttonBar, QRect(0, c.height - 48, 480, 48)) << c.height;
        EXPECT_EQ(layout.hostScaled, c.scaled) << c.height;
        if (c.scaled) {
            EXPECT_EQ(layout.host.position, QPoint(0, 148)) << c.height;
            EXPECT_EQ(layout.host.size, QSize(480, c.areaHeight)) << c.height;
            EXPECT_TRUE(layout.host.region == (RegionBox{0, 0, 480, c.areaHeight})) << c.height;
        } else {
            // An unscaled host is moved just below the client area, to y equal to its height.
            EXPECT_EQ(layout.hostOutOfSight, QPoint(0, c.height)) << c.height;
        }
    }
}

TEST(PreviewGeometry, LargeDesktopsDoNotOverflow)
{
    // The 80000-wide desktop with a 100-wide visible part gives a scale of 300 across. 80000 ×
    // 30000 already exceeds a 32-bit int before the division, yet the expected size is 24000000
    // and the offset is 40000 × 300 = 12000000.
    const HostPlacement p = scaleHostIntoArea(QRect(0, 148, 30000, 20000), inclusive(-40000, 0, 39999, 19999),
                                              inclusive(0, 0, 99, 19999));
    EXPECT_EQ(p.size, QSize(24000000, 20000));
    EXPECT_EQ(p.region.left, 12000000);
    EXPECT_EQ(p.position.x(), -12000000);
}

} // namespace
