// Every image path the client names must load: a missing or broken file fails here, not in a
// dialog that then shows an empty label.
#include <QGuiApplication>
#include <QImage>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "resources/ClientResources.h"

namespace {

QGuiApplication& App() {
    static int argc = 1;
    static char arg0[] = "vekclient_resources_test";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

const char* const kImages[] = {
    ":/images/images/Connections.png",    ":/images/images/RemoteAudio.png",
    ":/images/images/Keyboard.png",       ":/images/images/Computer.png",
    ":/images/images/seamless.png",       ":/images/images/PerformanceOptions.png",
    ":/images/images/ConnectAnywhere.png", ":/images/images/AppLogo.png",
    ":/images/images/Colors.png",         ":/images/images/Resolution.png",
    ":/images/images/Authentication.png", ":/images/images/Devices.png",
    ":/images/images/ButtonUp.png",       ":/images/images/StartProgram.png",
    ":/images/images/desktop.png",        ":/images/images/RemoteRecording.png",
    ":/images/images/ButtonDown.png",     ":/images/images/Logo.bmp",
};

TEST(ClientResources, EveryImageLoadsWithPixels) {
    App();
    registerClientResources();
    for (const char* path : kImages) {
        QImage image(QString::fromLatin1(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_GE(image.width(), 32) << path;
        EXPECT_GE(image.height(), 32) << path;
        // Not a blank canvas: some pixel differs from the top-left one.
        const QRgb corner = image.pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixel(x, y) != corner;
        EXPECT_TRUE(drawn) << path;
    }
}

TEST(ClientResources, LogoIsAPlainSvg) {
    App();
    registerClientResources();
    QSvgRenderer logo(QString(":/images/resources/logo.svg"));
    ASSERT_TRUE(logo.isValid());
    EXPECT_EQ(logo.defaultSize(), QSize(63, 58));
}

TEST(ClientResources, UnregisteredPathsAreGone) {
    App();
    registerClientResources();
    unregisterClientResources();
    EXPECT_TRUE(QImage(":/images/images/AppLogo.png").isNull());
    registerClientResources();
    EXPECT_FALSE(QImage(":/images/images/AppLogo.png").isNull());
}

} // namespace
