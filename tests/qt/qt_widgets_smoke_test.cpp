// Proves that the static Qt build, its Windows platform plug-in and the ICO and SVG image plug-ins
// work in the test environment: a real top-level widget on the display, read back as pixels.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <windows.h>

#include <WaitUntil.h>

namespace {

QApplication &App() {
  static int argc = 1;
  static char arg0[] = "qt_widgets_smoke_test";
  static char *argv[] = {arg0, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(QtWidgets, PlatformPluginIsWindows) {
  App();
  EXPECT_EQ(QGuiApplication::platformName(), QString("windows"));
}

TEST(QtWidgets, ShownWidgetIsANativeWindowWithItsColour) {
  App();
  QWidget w;
  w.setWindowTitle("VekQtSmoke");
  w.setAutoFillBackground(true);
  QPalette p = w.palette();
  p.setColor(QPalette::Window, QColor(12, 200, 34));
  w.setPalette(p);
  auto *layout = new QVBoxLayout(&w);
  auto *label = new QLabel("seamless");
  layout->addWidget(label);
  w.resize(240, 120);
  w.show();
  // The window exists for Win32 too: other programs of the system find windows this way.
  HWND found = nullptr;
  WaitUntil([&] {
    QApplication::processEvents();
    found = FindWindowW(nullptr, L"VekQtSmoke");
    return found && IsWindowVisible(found);
  }, 5000, 10);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, reinterpret_cast<HWND>(w.winId()));
  EXPECT_TRUE(IsWindowVisible(found));
  EXPECT_EQ(label->text(), QString("seamless"));

  QImage shot = w.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(12, 200, 34));
}

TEST(QtWidgets, SvgRendersThroughTheSvgModule) {
  App();
  const QByteArray svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
      "<rect x='0' y='0' width='10' height='20' fill='#ff0000'/>"
      "<rect x='10' y='0' width='10' height='20' fill='#0000ff'/></svg>";
  QSvgRenderer renderer(svg);
  ASSERT_TRUE(renderer.isValid());
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter painter(&img);
  renderer.render(&painter);
  painter.end();
  EXPECT_EQ(QColor(img.pixel(3, 10)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(img.pixel(16, 10)), QColor(0, 0, 255));
}

TEST(QtWidgets, IcoAndSvgImagePluginsAreLinked) {
  App();
  const auto formats = QImageReader::supportedImageFormats();
  EXPECT_TRUE(formats.contains("ico"));
  EXPECT_TRUE(formats.contains("svg"));

  // Round trip an icon through the ICO plug-in.
  QImage src(16, 16, QImage::Format_ARGB32);
  src.fill(QColor(0, 128, 255));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&out, "ico").write(src));
  out.close();
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  QImage back = QImageReader(&in, "ico").read();
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), QSize(16, 16));
  EXPECT_EQ(QColor(back.pixel(8, 8)), QColor(0, 128, 255));
}

}  // namespace
