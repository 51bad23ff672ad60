// The icons of a file: shell32.dll holds many, a DLL without resources none.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>

#include "GdiCount.h"
#include "UtilTestSupport.h"
#include "app/util/FileIcons.h"

namespace {

// Builds the path of a file beside the running executable: the module path up to its last
// backslash, then the name.
QString binFile(const char* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    QString folder = QString::fromWCharArray(self);
    folder = folder.left(folder.lastIndexOf(QLatin1Char('\\')));
    return folder + QLatin1Char('\\') + QLatin1String(name);
}

// True once any pixel has a nonzero alpha, so an icon that converted to all-transparent fails the
// check.
bool hasVisiblePixel(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

TEST(FileIcons, Shell32HoldsIconsOfSystemSize) {
    TestApp();
    FileIcons icons;
    // The GDI count is taken before loading, so the final comparison covers the load and every
    // pixmap conversion.
    const long before = GdiObjectsHeld();
    ASSERT_TRUE(icons.load("shell32.dll"));
    EXPECT_GT(icons.count(), 10);
    EXPECT_EQ(icons.entryCount(), icons.count());
    EXPECT_EQ(icons.path(), QString("shell32.dll"));
    // The expected sizes are the system's large and small icon metrics; the second argument of
    // pixmap selects the small one.
    const QSize large(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    const QSize small(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    for (int n = 0; n < icons.count(); ++n) {
        ASSERT_EQ(icons.pixmap(n, false).size(), large) << n;
        ASSERT_EQ(icons.pixmap(n, true).size(), small) << n;
    }
    EXPECT_TRUE(hasVisiblePixel(icons.pixmap(0, false)));
    std::printf("shell32.dll: %d icons, large %dx%d, small %dx%d\n", icons.count(), large.width(),
                large.height(), small.width(), small.height());
    // Indices outside 0 to count()-1 give a null pixmap, at both ends.
    EXPECT_TRUE(icons.pixmap(-1, false).isNull());
    EXPECT_TRUE(icons.pixmap(icons.count(), true).isNull());
    // Every extracted icon was destroyed after its conversion.
    EXPECT_EQ(GdiObjectsHeld(), before);
}

TEST(FileIcons, FilesWithoutIcons) {
    TestApp();
    FileIcons icons;
    ASSERT_TRUE(icons.load("shell32.dll"));
    // The DLL must sit beside the test executable. The attribute check stops the test with its
    // path, so a missing file isn't mistaken for a file without icons.
    const QString dll = binFile("VekNoIcons.dll");
    ASSERT_NE(GetFileAttributesW(reinterpret_cast<const wchar_t*>(dll.utf16())),
              INVALID_FILE_ATTRIBUTES)
        << dll.toStdString();
    // Loading another file drops the entries of the last one.
    EXPECT_FALSE(icons.load(dll));
    EXPECT_EQ(icons.count(), 0);
    EXPECT_EQ(icons.entryCount(), 0);
    EXPECT_TRUE(icons.pixmap(0, false).isNull());
    EXPECT_FALSE(icons.load("C:\\no\\such\\file.exe"));
    EXPECT_EQ(icons.entryCount(), 0);
}

} // namespace
