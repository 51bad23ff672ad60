// The product header: logo and status text, the travelling glow of the activity line.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "dialogs/branding/FLogo.h"
#include "dialogs/branding/TLogo.h"
#include "dialogs/branding/TMagicFrame.h"
#include "qt/QtTestApp.h"

namespace {

using vektest::TestApp;

// The glow's green stop lies a quarter width right of t*w (wrapping): the greenest column.
int GreenestColumn(TMagicFrame& line) {
    QImage image = line.grab().toImage();
    int best = -1, bestGreen = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, 1);
        const int green = c.green() - (c.red() + c.blue()) / 2;
        if (green > bestGreen) {
            bestGreen = green;
            best = x;
        }
    }
    return best;
}

TEST(TMagicFrame, GlowTravelsAndWraps) {
    TestApp();
    TMagicFrame line;
    line.setFrameShape(QFrame::HLine);
    line.setLineWidth(4);
    line.resize(400, 4);
    line.setAnimated(true);
    struct Row { int position; int greenX; };
    // t = position / 10000; the green stop is at t*w + 0.25*w, modulo w.
    const Row rows[] = {{0, 100}, {2500, 200}, {9900, 96}};
    for (const Row& row : rows) {
        line.setPosition(row.position);
        const int x = GreenestColumn(line);
        EXPECT_NEAR(x, row.greenX, 3) << "position " << row.position;
        const QColor c = line.grab().toImage().pixelColor(x, 1);
        EXPECT_GT(c.green(), 180);
        EXPECT_LT(c.red(), 60);
    }
    // One step past 9900 wraps to 0, never showing 10000.
    line.setPosition(9900);
    line.advance();
    EXPECT_EQ(line.position(), 0);
    line.advance();
    EXPECT_EQ(line.position(), 100);
    vektest::SaveGalleryImage(&line, "branding-magicframe-2500");
}

TEST(TMagicFrame, StoppedLineShowsNoGlowAndKeepsNoTimer) {
    TestApp();
    TMagicFrame line;
    line.resize(400, 4);
    line.setAnimated(false);  // before any start: nothing happens
    EXPECT_FALSE(line.hasTimer());
    line.setAnimated(true);
    line.setAnimated(true);  // a second start must not leave a second timer behind
    EXPECT_TRUE(line.hasTimer());
    // Count timer ticks for 300 ms: one 20 ms timer gives about 15, two would give about 30.
    line.setPosition(0);
    vektest::WaitFor([] { return false; }, 300);
    const int steps = line.position() / 100;
    EXPECT_LE(steps, 20);
    // A loaded machine delivers fewer ticks in the same time: the line moves all the same.
    EXPECT_TRUE(vektest::WaitFor([&] { return line.position() / 100 >= 3; }, 10000)) << steps << " steps";
    line.setAnimated(false);
    EXPECT_FALSE(line.hasTimer());
    const int stopped = line.position();
    vektest::WaitFor([] { return false; }, 100);
    EXPECT_EQ(line.position(), stopped);
    QImage image = line.grab().toImage();
    for (int x = 0; x < image.width(); x += 7) {
        const QColor c = image.pixelColor(x, 1);
        EXPECT_FALSE(c.green() > 150 && c.red() < 80) << "green at " << x;
    }
}

TEST(FLogo, HeaderWithLogoTextAndBadPath) {
    TestApp();
    QWidget host;
    host.resize(410, 70);
    FLogo* logo = new FLogo;
    logo->attachTo(&host);
    ASSERT_EQ(logo->parentWidget(), &host);
    EXPECT_EQ(host.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_FALSE(logo->setLogo("Z:/no/such/logo.svg", QRectF(5, 2, 63, 58)));
    EXPECT_FALSE(logo->logo()->hasLogo());
    logo->setStatusText("<font color=#f00><b>VEK</b></font> Remote Desktop", 70);
    EXPECT_EQ(logo->logo()->text(),
              "<table><td width=70></td><td><font color=#f00><b>VEK</b></font> Remote "
              "Desktop</td></table>");
    EXPECT_EQ(logo->statusIndent(), 70);
    vektest::SaveGalleryImage(&host, "branding-header-no-logo");

    ASSERT_TRUE(logo->setLogo(":/images/resources/logo.svg", QRectF(5, 2, 63, 58)));
    EXPECT_TRUE(logo->logo()->hasLogo());
    // A failed load afterwards keeps the logo that was there.
    EXPECT_FALSE(logo->setLogo("Z:/no/such/logo.svg", QRectF(0, 0, 10, 10)));
    EXPECT_TRUE(logo->logo()->hasLogo());
    vektest::SaveGalleryImage(&host, "branding-header");
    // The logo's red title bar is painted inside the target rectangle, left of the text.
    QImage image = logo->logo()->grab().toImage();
    int red = 0;
    for (int y = 2; y < 60; ++y)
        for (int x = 5; x < 68; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 100 && c.blue() < 100)
                ++red;
        }
    EXPECT_GT(red, 20);
    logo->setAnimated(true);
    EXPECT_TRUE(logo->line()->hasTimer());
    logo->setAnimated(false);
    EXPECT_FALSE(logo->line()->hasTimer());
}

} // namespace
