// Text and path helpers, with the open cases decided: a lone quote, a missing closing quote,
// surrounding blanks; no input is dropped or read past its end.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <shlobj.h>

#include "UtilTestSupport.h"
#include "app/util/TextFunctions.h"

namespace {

std::string s(const QString& t) { return t.toStdString(); }

// An input text and the output expected from it.
struct Pair {
    const char* in;
    const char* out;
};

// Keeps the text before the first colon: "a:b:c" gives "a", ":3389" gives "", and text without a
// colon is returned whole.
TEST(TextFunctions, HostOfAddress) {
    const Pair rows[] = {{"server:3390", "server"}, {"server", "server"}, {"", ""},
                         {":3389", ""}, {"a:b:c", "a"}, {"10.0.0.1:3390", "10.0.0.1"}};
    for (const Pair& r : rows)
        EXPECT_EQ(s(hostOfAddress(r.in)), r.out) << r.in;
}

TEST(TextFunctions, Separators) {
    // Every slash becomes a backslash, including a trailing one.
    EXPECT_EQ(s(toBackslashes("C:/a/b\\c/")), "C:\\a\\b\\c\\");
    // Any run of either separator is removed from the end, so "\\\\" becomes empty.
    const Pair strip[] = {{"C:\\a\\", "C:\\a"}, {"C:\\a/\\/", "C:\\a"}, {"\\\\", ""},
                          {"a", "a"}, {"", ""}};
    for (const Pair& r : strip)
        EXPECT_EQ(s(stripTrailingSeparators(r.in)), r.out) << r.in;
}

// The rows show one separator between folder and name. The folder's trailing separators give way
// when the name begins with one ("C:\\a//" with "/b" gives "C:\\a/b"). A backslash is added when
// neither side has one, even for an empty folder or an empty name.
TEST(TextFunctions, JoinPath) {
    struct Row {
        const char* folder;
        const char* name;
        const char* out;
    } rows[] = {
        {"C:\\a\\", "\\b", "C:\\a\\b"}, {"C:\\a", "b", "C:\\a\\b"}, {"C:\\a\\", "b", "C:\\a\\b"},
        {"C:\\a//", "/b", "C:\\a/b"},   {"C:/a/", "b", "C:/a/b"},   {"", "b", "\\b"},
        {"C:\\a", "", "C:\\a\\"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(s(joinPath(r.folder, r.name)), r.out) << r.folder << " + " << r.name;
}

// The third argument makes the comparison ignore case. Slashes match backslashes, and "x\\.." is
// resolved before comparing. sameDirectory compares only the folder parts, so a file in a
// subfolder does not match.
TEST(TextFunctions, SamePathsAndDirectories) {
    EXPECT_TRUE(sameFilePath("C:\\Temp\\A.rdp", "c:/temp/a.RDP", true));
    EXPECT_FALSE(sameFilePath("C:\\Temp\\A.rdp", "c:/temp/a.RDP", false));
    EXPECT_TRUE(sameFilePath("C:\\Temp\\x\\..\\A.rdp", "C:/Temp/A.rdp", false));
    EXPECT_TRUE(sameDirectory("C:\\Temp\\A.rdp", "c:\\TEMP\\b.txt", true));
    EXPECT_FALSE(sameDirectory("C:\\Temp\\A.rdp", "c:\\TEMP\\b.txt", false));
    EXPECT_FALSE(sameDirectory("C:\\Temp\\A.rdp", "C:\\Temp\\sub\\A.rdp", true));
}

TEST(TextFunctions, ForbiddenCharacters) {
    EXPECT_TRUE(hasNoneOf("calc(10.0.0.1)", kFileNameForbiddenCharacters));
    EXPECT_TRUE(hasNoneOf("", kFileNameForbiddenCharacters));
    EXPECT_FALSE(hasNoneOf("a|b", kFileNameForbiddenCharacters));
    // Each forbidden character becomes one underscore, so the nine forbidden characters give nine
    // underscores.
    EXPECT_EQ(s(replaceWithUnderscore("calc.exe(10.0.0.1:3390)", kFileNameForbiddenCharacters)),
              "calc.exe(10.0.0.1_3390)");
    EXPECT_EQ(s(replaceWithUnderscore("\\/:*?\"<>|x", kFileNameForbiddenCharacters)),
              "_________x");
}

// Exactly six hex digits are accepted, in either case, after an optional "#" or "0x"; each pair
// gives one component, so 1e is 30. Components preset to -7 are checked only for accepted rows.
TEST(TextFunctions, ParseColor) {
    struct Row {
        const char* text;
        bool ok;
        int r, g, b;
    } rows[] = {
        {"#1e2f3a", true, 30, 47, 58},  {"0x1e2f3a", true, 30, 47, 58},
        {"1e2f3a", true, 30, 47, 58},   {"#1E2F3A", true, 30, 47, 58},
        {"#1e2f3", false, 0, 0, 0},     {"#1e2f3a0", false, 0, 0, 0},
        {"", false, 0, 0, 0},           {"#", false, 0, 0, 0},
        {"0x#1e2f3a", false, 0, 0, 0},  {"#1e2f3g", false, 0, 0, 0},
        // A number parser would read these pairs as -1 and 1; they are no colours.
        {"#-11e2f", false, 0, 0, 0},    {"# 11e2f", false, 0, 0, 0},
        {"#+f1e2f", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        int r = -7, g = -7, b = -7;
        EXPECT_EQ(parseColor(row.text, &r, &g, &b), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(r, row.r) << row.text;
            EXPECT_EQ(g, row.g) << row.text;
            EXPECT_EQ(b, row.b) << row.text;
        }
    }
    // Only the requested components are read and checked.
    int green = 0;
    // Only green is requested, so "zz" is never read and "10" gives 16. Requesting red makes "zz"
    // fail.
    EXPECT_TRUE(parseColor("#zz10zz", nullptr, &green, nullptr));
    EXPECT_EQ(green, 16);
    EXPECT_FALSE(parseColor("#zz10zz", &green, nullptr, nullptr));
}

// One blank is added before a non-blank argument, and a blank-only or empty argument adds nothing.
// An empty program still receives the blank.
TEST(TextFunctions, AppendArgument) {
    EXPECT_EQ(s(appendArgument("prog.exe", "/v:x")), "prog.exe /v:x");
    EXPECT_EQ(s(appendArgument("prog.exe", "   ")), "prog.exe");
    EXPECT_EQ(s(appendArgument("prog.exe", "")), "prog.exe");
    EXPECT_EQ(s(appendArgument("", "a")), " a");
}

// With onlyWithBlank set, only text containing a blank is quoted; otherwise text is always quoted.
// A quote missing on one side is completed, and empty text gives a pair of quotes.
TEST(TextFunctions, QuoteIfNeeded) {
    struct Row {
        const char* in;
        bool onlyWithBlank;
        const char* out;
    } rows[] = {
        {"C:\\x.exe", true, "C:\\x.exe"},
        {"C:\\Program Files\\x.exe", true, "\"C:\\Program Files\\x.exe\""},
        {"C:\\x.exe", false, "\"C:\\x.exe\""},
        {"\"a b\"", true, "\"a b\""},
        {"\"a b", true, "\"a b\""},
        {"a b\"", true, "\"a b\""},
        // Surrounding blanks: judged and returned without them.
        {"  a b  ", true, "\"a b\""},
        {"  \"a b\"  ", true, "\"a b\""},
        // A lone quote opens a quoted text; it gets its partner.
        {"\"", false, "\"\""},
        {" \" ", true, "\"\""},
        {"", false, "\"\""},
        {"\"\"", false, "\"\""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(s(quoteIfNeeded(row.in, row.onlyWithBlank)), row.out) << "[" << row.in << "]";
}

// After blanks are trimmed, at most one quote is removed from each end.
TEST(TextFunctions, StripQuotes) {
    const Pair rows[] = {
        {"\"C:\\a b\\x.exe\"", "C:\\a b\\x.exe"},
        {"  \"C:\\a\"  ", "C:\\a"},
        {"\"C:\\a", "C:\\a"},
        {"C:\\a\"", "C:\\a"},
        {"\"\"a\"\"", "\"a\""},   // one quote from each end only
        {"\"", ""},               // a lone quote is removed once, not twice
        {"  \"  ", ""},
        {"\"\"", ""},
        {"", ""},
        {"   ", ""},
        {"a b", "a b"},
        {"\t\"a\"\t", "\t\"a\"\t"}, // only blanks are stripped, not other white space
    };
    for (const Pair& r : rows)
        EXPECT_EQ(s(stripQuotes(r.in)), r.out) << "[" << r.in << "]";
}

TEST(TextFunctions, StripExtension) {
    // Cuts at the last dot: "a.b.rdp" gives "a.b" and ".rdp" gives "".
    const Pair rows[] = {{"a.rdp", "a"}, {"a.b.rdp", "a.b"}, {"a", "a"}, {".rdp", ""}, {"", ""}};
    for (const Pair& r : rows)
        EXPECT_EQ(s(stripExtension(r.in)), r.out) << r.in;
}

// The program is either the quoted part or the text up to the first blank. After a quoted program
// all blanks are skipped, but after an unquoted one only one blank is consumed, so "x.exe  /a"
// leaves " /a". An unclosed quote gets its closing quote added.
TEST(TextFunctions, SplitCommandLine) {
    struct Row {
        const char* line;
        const char* program;
        const char* arguments;
    } rows[] = {
        {"\"C:\\Program Files\\x.exe\"   /a /b", "\"C:\\Program Files\\x.exe\"", "/a /b"},
        {"x.exe /a /b", "x.exe", "/a /b"},
        {"x.exe", "x.exe", ""},
        {"\"C:\\Program Files\\x.exe\"", "\"C:\\Program Files\\x.exe\"", ""},
        // No closing quote: the program runs to the end of the line; nothing is lost.
        {"\"C:\\Program Files\\x.exe /a", "\"C:\\Program Files\\x.exe /a\"", ""},
        {"\"", "\"\"", ""},
        {"", "", ""},
        // Leading blanks belong to neither part.
        {"   x.exe /a", "x.exe", "/a"},
        {"  \"a b\" c", "\"a b\"", "c"},
        {"x.exe  /a", "x.exe", " /a"},
    };
    for (const Row& row : rows) {
        // Both outputs start as "old", so every row proves both are overwritten, including with
        // empty text.
        QString program = "old", arguments = "old";
        splitCommandLine(row.line, program, arguments);
        EXPECT_EQ(s(program), row.program) << "[" << row.line << "]";
        EXPECT_EQ(s(arguments), row.arguments) << "[" << row.line << "]";
    }
}

TEST(TextFunctions, SpecialFolderPath) {
    wchar_t expected[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, expected)));
    EXPECT_EQ(specialFolderPath(CSIDL_APPDATA), QString::fromWCharArray(expected));
    EXPECT_FALSE(specialFolderPath(CSIDL_APPDATA).isEmpty());
    // The folder id 0x7777 gives an empty string.
    EXPECT_EQ(specialFolderPath(0x7777), QString());
}

TEST(TextFunctions, Base64PngRoundTrip) {
    // QPixmap needs the application object.
    TestApp();
    // A semi-transparent 5 by 3 image with one opaque pixel tests both colour and alpha through
    // the round trip.
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 128));
    image.setPixel(4, 2, qRgba(200, 100, 50, 255));
    const QString text = pixmapToBase64Png(QPixmap::fromImage(image));
    ASSERT_FALSE(text.isEmpty());
    // The decoded bytes must start with the PNG signature.
    EXPECT_TRUE(QByteArray::fromBase64(text.toLatin1()).startsWith("\x89PNG"));
    const QImage back = pixmapFromBase64Png(text).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(5, 3));
    EXPECT_EQ(back.pixel(4, 2), qRgba(200, 100, 50, 255));
    // Only alpha is checked for the filled pixel; the opaque pixel is checked in full above.
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 128);
    // Text that is not a PNG, and empty text, give a null pixmap.
    EXPECT_TRUE(pixmapFromBase64Png("not a png").isNull());
    EXPECT_TRUE(pixmapFromBase64Png("").isNull());
}

} // namespace
