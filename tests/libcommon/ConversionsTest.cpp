// Code-page conversions and icon pixel scaling: pure functions, no window needed.

#include <libcommon/CodePage.h>
#include <libcommon/ImageScale.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct WideOwner {
    void operator()(wchar_t *p) const { delete[] p; }
};
struct AnsiOwner {
    void operator()(char *p) const { delete[] p; }
};

// Rows that hold in every ANSI code page, and rows for Windows-1252 (Wine's default for an
// English or C locale), each in both directions.
struct ConversionCase {
    const char *ansi;
    const wchar_t *wide;
    bool needs1252;
};

const ConversionCase kConversionCases[] = {
    {"", L"", false},
    {"abc", L"abc", false},
    {"C:\\Program Files\\VEK\\a b.exe", L"C:\\Program Files\\VEK\\a b.exe", false},
    {"\xe9t\xe9", L"\u00e9t\u00e9", true},      // é
    {"\x80 \xfc", L"\u20ac \u00fc", true},      // € ü: 0x80 is not Latin-1, only 1252 has €
};

TEST(CodePage, ConvertsTableBothWays)
{
    const bool is1252 = GetACP() == 1252;
    for (const ConversionCase &c : kConversionCases) {
        if (c.needs1252 && !is1252)
            continue;
        SCOPED_TRACE(c.ansi);
        std::unique_ptr<wchar_t[], WideOwner> wide(AnsiToWide(c.ansi));
        ASSERT_NE(wide, nullptr);
        EXPECT_STREQ(wide.get(), c.wide);
        std::unique_ptr<char[], AnsiOwner> ansi(WideToAnsi(c.wide));
        ASSERT_NE(ansi, nullptr);
        EXPECT_STREQ(ansi.get(), c.ansi);
    }
    if (!is1252)
        GTEST_SKIP() << "ANSI code page " << GetACP() << ": the 1252 rows were left out";
}

TEST(CodePage, NullAndUnmappable)
{
    EXPECT_EQ(AnsiToWide(nullptr), nullptr);
    EXPECT_EQ(WideToAnsi(nullptr), nullptr);
    // A character the code page lacks becomes the code page's default character, not an error.
    std::unique_ptr<char[], AnsiOwner> ansi(WideToAnsi(L"a\u4e2db"));
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(strlen(ansi.get()), 3u);
    EXPECT_EQ(ansi.get()[0], 'a');
    EXPECT_EQ(ansi.get()[2], 'b');
    EXPECT_NE(ansi.get()[1], '\0');
}

TEST(CodePage, ConvertedTextBorrowsTheSourceAndOwnsTheConversion)
{
    const wchar_t *wideSource = L"tray tip";
    {
        ConvertedText text(wideSource);
        EXPECT_EQ(text.Wide(), wideSource);
        EXPECT_FALSE(text.WideWasConverted());
        EXPECT_STREQ(text.Ansi(), "tray tip");
    }
    const char *ansiSource = "window title";
    {
        ConvertedText text(ansiSource);
        EXPECT_EQ(text.Ansi(), ansiSource);
        EXPECT_TRUE(text.WideWasConverted());
        EXPECT_STREQ(text.Wide(), L"window title");
    }
    ConvertedText none(static_cast<const char *>(nullptr));
    EXPECT_EQ(none.Ansi(), nullptr);
    EXPECT_EQ(none.Wide(), nullptr);
}

// Source pixel (x, y) holds the bytes x, y, 7 so every target pixel names its source.
std::vector<uint8_t> NumberedImage(int width, int height)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint8_t>(x));
            pixels.push_back(static_cast<uint8_t>(y));
            pixels.push_back(7);
        }
    }
    return pixels;
}

struct ScaleCase {
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
};

const ScaleCase kScaleCases[] = {
    {32, 32, 16, 16}, // every second pixel of every second row, from (0, 0)
    {16, 16, 32, 32}, // each source pixel twice in both directions
    {3, 1, 2, 1},     // floor(1 * 3 / 2) = 1
    {32, 32, 20, 24}, // uneven factors: rows and columns dropped unevenly
    {5, 3, 5, 3},     // same size: a copy
};

TEST(ImageScale, NearestNeighbourTable)
{
    for (const ScaleCase &c : kScaleCases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> "
                                        << c.targetWidth << "x" << c.targetHeight);
        std::vector<uint8_t> source = NumberedImage(c.sourceWidth, c.sourceHeight);
        std::unique_ptr<uint8_t[]> target(ScaleRgbImage(source.data(), c.sourceWidth,
                                                        c.sourceHeight, c.targetWidth,
                                                        c.targetHeight));
        ASSERT_NE(target, nullptr);
        for (int y = 0; y < c.targetHeight; ++y) {
            for (int x = 0; x < c.targetWidth; ++x) {
                const uint8_t *p = target.get() + (y * c.targetWidth + x) * 3;
                ASSERT_EQ(p[0], x * c.sourceWidth / c.targetWidth) << "x=" << x << " y=" << y;
                ASSERT_EQ(p[1], y * c.sourceHeight / c.targetHeight) << "x=" << x << " y=" << y;
                ASSERT_EQ(p[2], 7);
            }
        }
    }
    // The 32 -> 16 row spelled out: pixel (1, 1) of the target is source pixel (2, 2).
    std::vector<uint8_t> source = NumberedImage(32, 32);
    std::unique_ptr<uint8_t[]> half(ScaleRgbImage(source.data(), 32, 32, 16, 16));
    const uint8_t *p = half.get() + (1 * 16 + 1) * 3;
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 2);
}

TEST(ImageScale, RefusesEmptySizes)
{
    std::vector<uint8_t> source = NumberedImage(4, 4);
    EXPECT_EQ(ScaleRgbImage(nullptr, 4, 4, 2, 2), nullptr);
    EXPECT_EQ(ScaleRgbImage(source.data(), 0, 4, 2, 2), nullptr);
    EXPECT_EQ(ScaleRgbImage(source.data(), 4, 0, 2, 2), nullptr);
    EXPECT_EQ(ScaleRgbImage(source.data(), 4, 4, 0, 2), nullptr);
    EXPECT_EQ(ScaleRgbImage(source.data(), 4, 4, 2, -1), nullptr);
}

} // namespace
