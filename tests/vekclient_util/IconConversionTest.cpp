// Windows icons to Qt images and back: alpha kept, masks honoured, every GDI object released.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <vector>

#include "GdiCount.h"
#include "UtilTestSupport.h"
#include "app/util/IconConversion.h"

namespace {

// 32 x 32: transparent, half-transparent, opaque columns and a coloured pixel grid.
QImage sampleImage() {
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int alpha = x < 8 ? 0 : x < 16 ? 128 : x < 24 ? 200 : 255;
            image.setPixel(x, y, qRgba(x * 8, y * 8, 255 - x * 4, alpha));
        }
    }
    return image;
}

TEST(IconConversion, RoundTripKeepsAlpha) {
    const QImage source = sampleImage();
    IconHandle icon = iconFromImage(source);
    ASSERT_TRUE(icon);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    EXPECT_TRUE(info.fIcon);
    EXPECT_NE(info.hbmColor, nullptr);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    const QImage back = imageFromHICON(icon.get());
    ASSERT_EQ(back.size(), QSize(32, 32));
    ASSERT_EQ(back.format(), QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb want = source.pixel(x, y);
            const QRgb got = back.pixel(x, y);
            ASSERT_EQ(qAlpha(got), qAlpha(want)) << x << "," << y;
            if (qAlpha(want) != 0) // fully transparent pixels carry no colour
                ASSERT_EQ(got & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        }
    }
}

// An icon whose colour bitmap has no alpha takes its transparency from the mask.
TEST(IconConversion, MaskGivesTransparencyWithoutAlpha) {
    const int w = 16, h = 16;
    std::vector<BYTE> andMask(size_t(w / 8) * h, 0);
    for (int y = 0; y < h; ++y)
        andMask[size_t(y) * 2] = 0xFF; // the left 8 columns are transparent
    std::vector<DWORD> color(size_t(w) * h, 0x00336699); // alpha 0 everywhere
    HICON raw = CreateIcon(nullptr, w, h, 1, 32, andMask.data(),
                           reinterpret_cast<const BYTE*>(color.data()));
    ASSERT_NE(raw, nullptr);
    IconHandle icon(raw);
    const QImage image = imageFromHICON(icon.get());
    ASSERT_EQ(image.size(), QSize(w, h));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(7, 15)), 0);
    EXPECT_EQ(image.pixel(8, 0), qRgba(0x33, 0x66, 0x99, 255));
    EXPECT_EQ(image.pixel(15, 15), qRgba(0x33, 0x66, 0x99, 255));
}

// A monochrome icon (no colour bitmap): AND 0 shows the XOR colour, AND 1 with XOR 0 is clear.
TEST(IconConversion, MonochromeIcon) {
    const int w = 16, h = 16;
    std::vector<BYTE> andMask(size_t(w / 8) * h, 0);
    std::vector<BYTE> xorMask(size_t(w / 8) * h, 0);
    for (int y = 0; y < h; ++y) {
        andMask[size_t(y) * 2] = 0xFF;      // left half: screen shows through
        xorMask[size_t(y) * 2 + 1] = 0xF0;  // columns 8-11 white, 12-15 black
    }
    IconHandle icon(CreateIcon(nullptr, w, h, 1, 1, andMask.data(), xorMask.data()));
    ASSERT_TRUE(icon);
    const QImage image = imageFromHICON(icon.get());
    ASSERT_EQ(image.size(), QSize(w, h));
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
    EXPECT_EQ(image.pixel(9, 3), qRgba(255, 255, 255, 255));
    EXPECT_EQ(image.pixel(13, 3), qRgba(0, 0, 0, 255));
}

TEST(IconConversion, NothingToConvert) {
    EXPECT_TRUE(imageFromHICON(nullptr).isNull());
    EXPECT_TRUE(imageFromHICON(reinterpret_cast<HICON>(0x7777)).isNull());
    EXPECT_FALSE(iconFromImage(QImage()));
    TestApp();
    EXPECT_TRUE(pixmapFromHICON(nullptr).isNull());
    EXPECT_FALSE(iconFromPixmap(QPixmap()));
}

TEST(IconConversion, PixmapsBothWays) {
    TestApp();
    IconHandle icon = iconFromPixmap(QPixmap::fromImage(sampleImage()));
    ASSERT_TRUE(icon);
    const QPixmap pixmap = pixmapFromHICON(icon.get());
    ASSERT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_TRUE(pixmap.hasAlphaChannel());
    EXPECT_EQ(qAlpha(pixmap.toImage().pixel(10, 10)), 128);
}

// Thousands of conversions in both directions leave the process holding no more GDI objects than
// before; an icon made by the converter and destroyed by its owner is gone too.
TEST(IconConversion, NoGdiObjectIsLeft) {
    const QImage source = sampleImage();
    {   // warm-up: first-use allocations of the system are not the converter's
        IconHandle icon = iconFromImage(source);
        imageFromHICON(icon.get());
    }
    const long before = GdiObjectsHeld();
    for (int i = 0; i < 2000; ++i) {
        IconHandle icon = iconFromImage(source);
        ASSERT_TRUE(icon) << i;
        ASSERT_FALSE(imageFromHICON(icon.get()).isNull()) << i;
    }
    const long after = GdiObjectsHeld();
    EXPECT_EQ(after, before) << "GDI objects held grew by " << (after - before);
    std::printf("GDI measure before %ld, after 2000 round trips %ld\n", before, after);

    // The measure itself sees a leak: three bitmaps held show as three.
    HBITMAP held[3];
    for (HBITMAP& h : held)
        h = CreateBitmap(2, 2, 1, 1, nullptr);
    EXPECT_EQ(GdiObjectsHeld(), before + 3);
    for (HBITMAP h : held)
        DeleteObject(h);
}

} // namespace
