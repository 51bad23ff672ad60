// Icon pixels cross the channel as arrays whose first row is the top one. The shell's readers and
// the plug-in's builders must agree on that: an icon that went through both keeps its top at the
// top, for the tray record's icon as for the window icon.
#include <LocalWindow.h>
#include <SystrayIcon.h>
#include <WindowIcons.h>

#include <IconPixels.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kRed = 0x00FF0000, kBlue = 0x000000FF;

// Red above, blue below, opaque everywhere.
HICON TwoBandIcon(int side)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color)
        return nullptr;
    uint32_t* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[y * side + x] = y < side / 2 ? kRed : kBlue;
    GdiFlush();
    const std::vector<uint8_t> opaque(((side + 15) / 16) * 2 * side, 0);
    HBITMAP mask = CreateBitmap(side, side, 1, 1, opaque.data());
    ICONINFO icon = {};
    icon.fIcon = TRUE;
    icon.hbmColor = color;
    icon.hbmMask = mask;
    HICON result = CreateIconIndirect(&icon);
    DeleteObject(color);
    DeleteObject(mask);
    return result;
}

// Right of the remote badge that the window icons carry in their top left corner.
void ExpectTopAtTop(HICON icon, const char* what)
{
    SCOPED_TRACE(what);
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = IconPixelsFromTop(icon, &width, &height);
    ASSERT_FALSE(pixels.empty());
    const int x = width - 3;
    EXPECT_EQ(kRed, pixels[1 * width + x]) << "second row from the top";
    EXPECT_EQ(kBlue, pixels[(height - 2) * width + x]) << "second row from the bottom";
}

} // namespace

TEST(IconRows, TheTrayIconKeepsItsTopRowAtTheTop)
{
    HICON source = TwoBandIcon(16);
    ASSERT_TRUE(source);
    ExpectTopAtTop(source, "the session's icon");
    uint32_t bytes = 0;
    SmallIconPixels color = {}, mask = {};
    ASSERT_TRUE(IconTo16x16(source, &bytes, &color, &mask));
    UniqueIcon mirrored = MakeSmallIcon(color, mask);
    ASSERT_TRUE(mirrored);
    ExpectTopAtTop(mirrored.get(), "the mirrored tray icon");
    DestroyIcon(source);
}

TEST(IconRows, TheWindowIconsKeepTheirTopRowAtTheTop)
{
    HICON small = TwoBandIcon(16), big = TwoBandIcon(32);
    ASSERT_TRUE(small && big);
    std::vector<uint8_t> smallColor(16 * 16 * 3), smallMask(16 * 16 * 3), bigColor(32 * 32 * 3), bigMask(32 * 32 * 3);
    ASSERT_TRUE(IconToPixels(small, 16, smallColor.data(), smallMask.data()));
    ASSERT_TRUE(IconToPixels(big, 32, bigColor.data(), bigMask.data()));
    HICON localSmall = nullptr, localBig = nullptr;
    ASSERT_TRUE(BuildTaskbarIcons(smallColor.data(), smallMask.data(), bigColor.data(), bigMask.data(), &localSmall,
                                  &localBig));
    ExpectTopAtTop(localSmall, "the small taskbar icon");
    ExpectTopAtTop(localBig, "the big taskbar icon");
    for (HICON icon : {small, big, localSmall, localBig})
        DestroyIcon(icon);
}
