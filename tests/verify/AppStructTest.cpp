// App structs: built from .rdp bytes on the client, unpacked from a received payload in the session.

#include <gtest/gtest.h>

#include <verify/VekVerify.h>

#include <string.h>
#include <ostream>
#include <string>
#include <vector>

#include "GuardedBytes.h"

namespace {

// Splits each 16-bit unit into its two bytes, low byte first unless bigEndian is set; for example
// L'A' gives 0x41 0x00, or 0x00 0x41 big-endian. No byte order mark is added here; Le and Be below
// prepend one.
std::string Utf16(const std::wstring &text, bool bigEndian = false)
{
    std::string bytes;
    for (wchar_t unit : text) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>((unit >> 8) & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// A block as it would be received: the size word followed by the units given (zero units included).
std::string Block(uint32_t sizeWord, const std::wstring &units)
{
    // The size word is copied in host byte order, then the units follow as little-endian UTF-16
    // with no mark. The size word is never checked against the units, so malformed blocks can be
    // built on purpose.
    std::string bytes(reinterpret_cast<const char *>(&sizeWord), sizeof sizeWord);
    return bytes + Utf16(units);
}

// Appends the terminating zero unit so concatenated strings keep their own ends; Z(L"/x") is three
// units, six bytes.
std::wstring Z(const wchar_t *text)
{
    return std::wstring(text) + L'\0';
}

// What one fill-and-unpack pass produced: ok is set only when both calls succeeded, and error only
// when FillAppStruct gave no block. hasDirectory is kept apart from directory so a null working
// directory is told from an empty one.
struct Unpacked
{
    bool ok = false;
    DWORD error = 0;
    uint32_t size = 0;
    std::wstring program, arguments, directory;
    bool hasDirectory = false;
};

// FillAppStruct over bytes that end at a guard page, then GetApplicationDetails over the block.
Unpacked FillAndUnpack(const std::string &rdp)
{
    Unpacked result;
    GuardedBytes in(rdp);
    EXPECT_TRUE(in.Ok());
    // Cleared first so the error read after a null block comes from FillAppStruct alone.
    SetLastError(0);
    AppStruct *block = FillAppStruct(in.Data(), static_cast<uint32_t>(rdp.size()));
    if (!block) {
        result.error = GetLastError();
        return result;
    }
    // The block's own size word is passed as the received size, so this path checks the exact
    // block with no padding; the padded payload is checked in AppStructRoundTrip.
    result.size = block->size;
    ApplicationDetails *details = GetApplicationDetails(block, block->size);
    // The block is freed before any detail is read, so the strings read below must not depend on
    // the block's memory.
    FreeAppstruct(block);
    EXPECT_NE(details, nullptr);
    if (!details)
        return result;
    result.ok = true;
    EXPECT_EQ(details->reserved, 0u);
    result.program = details->program;
    // Arguments must be present even when the file gives none, as an empty string, while the
    // working directory may be null.
    EXPECT_NE(details->arguments, nullptr);
    if (details->arguments)
        result.arguments = details->arguments;
    result.hasDirectory = details->workingDirectory != nullptr;
    if (details->workingDirectory)
        result.directory = details->workingDirectory;
    FreeApplicationDetails(details);
    return result;
}

// A null program means FillAppStruct must refuse and leave error as the last error; otherwise
// error is unused and only the program is compared.
struct TextCase
{
    const char *name;
    std::string rdp;
    const wchar_t *program; // null: no app struct
    DWORD error;            // the last error without an app struct
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class AppStructFromText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(AppStructFromText, ReadsTheProgram)
{
    const TextCase &c = GetParam();
    Unpacked u = FillAndUnpack(c.rdp);
    if (!c.program) {
        EXPECT_FALSE(u.ok);
        EXPECT_EQ(u.error, c.error);
        return;
    }
    ASSERT_TRUE(u.ok) << "error " << u.error;
    EXPECT_EQ(u.program, c.program);
}

// The same ASCII line as wide text for the UTF-16 rows and as bytes for the ANSI and UTF-8 rows.
const std::wstring kNotepad = L"remoteapplicationprogram:s:C:\\Windows\\notepad.exe\r\n";
const char kNotepad8[] = "remoteapplicationprogram:s:C:\\Windows\\notepad.exe\r\n";

// A bad UTF-8 sequence anywhere in the text refuses it, even after a valid program line. Zero
// bytes and zero units are ordinary characters, not ends of text. A key counts only at the start
// of a line after a line feed, and the last line with a known letter wins.
INSTANTIATE_TEST_SUITE_P(
    Table, AppStructFromText,
    ::testing::Values(
        // Encodings.
        TextCase{"utf16le_mark", Utf16(L"\xFEFF" + kNotepad), L"C:\\Windows\\notepad.exe", 0},
        TextCase{"utf16be_mark", Utf16(L"\xFEFF" + kNotepad, true), L"C:\\Windows\\notepad.exe", 0},
        TextCase{"utf16le_odd_byte_dropped", Utf16(L"\xFEFFremoteapplicationprogram:s:a.exe") + "\x0A",
                 L"a.exe", 0},
        TextCase{"utf8_mark", std::string("\xEF\xBB\xBF") + kNotepad8, L"C:\\Windows\\notepad.exe", 0},
        TextCase{"ansi", kNotepad8, L"C:\\Windows\\notepad.exe", 0},
        TextCase{"utf16le_non_bmp", Utf16(L"\xFEFFremoteapplicationprogram:s:a\xD83D\xDE00.exe"),
                 L"a\xD83D\xDE00.exe", 0},
        TextCase{"utf8_non_bmp", "\xEF\xBB\xBFremoteapplicationprogram:s:a\xF0\x9F\x98\x80.exe",
                 L"a\xD83D\xDE00.exe", 0},
        TextCase{"utf8_encoded_surrogate", "\xEF\xBB\xBFremoteapplicationprogram:s:a\xED\xA0\x80", nullptr,
                 ERROR_NO_UNICODE_TRANSLATION},
        TextCase{"utf8_illegal_byte_before_key",
                 "\xEF\xBB\xBFx:s:\xFF\r\nremoteapplicationprogram:s:a.exe\r\n", nullptr,
                 ERROR_NO_UNICODE_TRANSLATION},
        // Stopping there would leave a.exe as the last line although the client reads b.exe.
        TextCase{"utf8_illegal_sequence_between_lines",
                 "\xEF\xBB\xBFremoteapplicationprogram:s:a.exe\r\n\xC0\x80\r\nremoteapplicationprogram:s:b.exe",
                 nullptr, ERROR_NO_UNICODE_TRANSLATION},
        TextCase{"utf8_cut_off_at_end", "\xEF\xBB\xBFremoteapplicationprogram:s:ab\xE2\x82", nullptr,
                 ERROR_NO_UNICODE_TRANSLATION},
        // Line and key rules.
        TextCase{"last_line_without_break", "x:s:y\r\nremoteapplicationprogram:s:notepad.exe", L"notepad.exe", 0},
        TextCase{"empty_value", "remoteapplicationprogram:s:\r\nremoteapplicationcmdline:s:/x\r\n", nullptr,
                 ERROR_NOT_FOUND},
        TextCase{"key_inside_longer_key", "xremoteapplicationprogram:s:evil.exe\r\n", nullptr, ERROR_NOT_FOUND},
        TextCase{"key_inside_value", "remoteapplicationname:s:remoteapplicationprogram:s:evil.exe\r\n", nullptr,
                 ERROR_NOT_FOUND},
        TextCase{"unsigned_line_before_signed_one",
                 "remoteapplicationprogram:s:evil.exe\r\nremoteapplicationprogram:s:good.exe\r\n"
                 "signscope:s:RemoteApplicationProgram\r\nsignature:s:AAAA\r\n",
                 L"good.exe", 0},
        TextCase{"lone_cr_does_not_start_a_line",
                 "remoteapplicationprogram:s:good.exe\r\nz:s:a\rremoteapplicationprogram:s:evil.exe\r\n", L"good.exe",
                 0},
        TextCase{"unknown_letter_ignored",
                 "remoteapplicationprogram:s:good.exe\r\nremoteapplicationprogram:x:evil.exe\r\n", L"good.exe", 0},
        TextCase{"ansi_zero_byte_does_not_end_text",
                 std::string("remoteapplicationprogram:s:evil.exe\r\n") + '\0' +
                     "\r\nremoteapplicationprogram:s:good.exe\r\n",
                 L"good.exe", 0},
        TextCase{"utf16_zero_unit_does_not_end_text",
                 Utf16(std::wstring(L"\xFEFFremoteapplicationprogram:s:evil.exe\r\n") + L'\0' +
                       L"\r\nremoteapplicationprogram:s:good.exe"),
                 L"good.exe", 0},
        TextCase{"empty_file", "", nullptr, ERROR_NOT_FOUND}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// A signed file changed as an attacker would change it, in every encoding the client reads. Each
// row gives what the client's reader takes from the same bytes (program, arguments, working
// directory), or nothing where VekVerify cannot read the bytes the client's way and refuses them:
// the shell must never start anything but what the client read and checked.
struct HostileCase
{
    const char *name;
    std::string rdp;
    const wchar_t *program; // null: no app struct
    // An empty expected directory stands for no working directory at all, as the last check of the
    // test shows.
    const wchar_t *arguments;
    const wchar_t *directory;
    DWORD error; // the last error without an app struct
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileFile : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileFile, GivesWhatTheClientReadsOrNothing)
{
    const HostileCase &c = GetParam();
    Unpacked u = FillAndUnpack(c.rdp);
    if (!c.program) {
        // A program produced where none was expected is printed; each wide unit is narrowed to one
        // char, enough for these ASCII rows.
        EXPECT_FALSE(u.ok) << "program " << std::string(u.program.begin(), u.program.end());
        EXPECT_EQ(u.error, c.error);
        return;
    }
    ASSERT_TRUE(u.ok) << "error " << u.error;
    EXPECT_EQ(u.program, c.program);
    EXPECT_EQ(u.arguments, c.arguments);
    EXPECT_EQ(u.directory, c.directory);
    // hasDirectory must be false exactly when the expected directory is empty. This is reached
    // only for rows with a program, and each of those gives a non-null directory.
    EXPECT_EQ(u.hasDirectory, *c.directory != 0);
}

// The one signed program line; the expected program kGood is its value.
const std::wstring kProgramLine = L"remoteapplicationprogram:s:C:\\Program Files\\App\\app.exe\r\n";
const std::wstring kSignedHead = L"full address:s:srv.example.test\r\n";
const std::wstring kSignedTail = L"remoteapplicationcmdline:s:/open \"a b\"\r\n"
                                 L"shell working directory:s:C:\\Work\r\n"
                                 L"signscope:s:Full Address,RemoteApplicationProgram,RemoteApplicationCmdLine,"
                                 L"Shell Working Directory\r\n"
                                 L"signature:s:AAAA\r\n";
// The signed text: head, program line, then a tail whose signscope lists the four fields the rows
// try to replace.
const std::wstring kSigned = kSignedHead + kProgramLine + kSignedTail;
// Has no line break, so rows either add one or leave it as the last, unterminated line of the
// text.
const std::wstring kEvilLine = L"remoteapplicationprogram:s:C:\\evil.exe";
// Replaces program, arguments and working directory together, each on its own line.
const std::wstring kEvilLaunch = L"remoteapplicationprogram:s:C:\\evil.exe\r\nremoteapplicationcmdline:s:/evil\r\n"
                                 L"shell working directory:s:C:\\Evil\r\n";
const wchar_t kGood[] = L"C:\\Program Files\\App\\app.exe";
const wchar_t kGoodArguments[] = L"/open \"a b\"";
const wchar_t kGoodDirectory[] = L"C:\\Work";

// The mark U+FEFF goes through the same byte split, so it comes out in the chosen order.
std::string Le(const std::wstring &text)
{
    return Utf16(L"\xFEFF" + text);
}

std::string Be(const std::wstring &text)
{
    return Utf16(L"\xFEFF" + text, true);
}

// The rows' texts are ASCII, which is also their ANSI and UTF-8 form.
std::string Ascii(const std::wstring &text)
{
    std::string bytes;
    for (wchar_t unit : text) {
        // Each unit must be below 0x80, where one byte is the same character in ANSI and UTF-8; a
        // wider unit would be cut by the cast and is flagged here instead.
        EXPECT_LT(static_cast<unsigned>(unit), 0x80u);
        bytes += static_cast<char>(unit);
    }
    return bytes;
}

std::string Utf8(const std::wstring &text)
{
    // Prepends the three UTF-8 mark bytes to the ASCII form.
    return "\xEF\xBB\xBF" + Ascii(text);
}

// Expects the signed program, arguments and directory, no error.
HostileCase Good(const char *name, const std::string &rdp)
{
    return HostileCase{name, rdp, kGood, kGoodArguments, kGoodDirectory, 0};
}

// Expects no block and the given last error; the null strings are never compared.
HostileCase Refused(const char *name, const std::string &rdp, DWORD error)
{
    return HostileCase{name, rdp, nullptr, nullptr, nullptr, error};
}

// In utf16be_text_cut_to_odd_count, Be(kSigned + L"x") is 2 * (kSigned.size() + 2) bytes, the mark
// and the x adding one unit each. Dropping the last byte leaves the high zero byte of the x alone,
// and the signed values still come out. In zero_unit_ends_a_value a zero unit ends the value at
// /a, yet a later line still counts.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileFile,
    ::testing::Values(
        Good("utf16le", Le(kSigned)), Good("utf16be", Be(kSigned)),
        // Read little-endian, the appended bytes are lines of their own; read as the client reads
        // the file, big-endian, they are one line without a colon, which it ignores.
        Good("utf16be_program_appended_little_endian", Be(kSigned) + Utf16(L"\n" + kEvilLine + L"\r\n")),
        Good("utf16be_launch_appended_little_endian", Be(kSigned) + Utf16(L"\n" + kEvilLaunch)),
        Good("utf16be_appended_line_and_odd_byte", Be(kSigned) + Utf16(L"\n" + kEvilLaunch) + std::string(1, '\0')),
        Good("utf16le_program_appended_big_endian", Le(kSigned) + Utf16(L"\n" + kEvilLine + L"\r\n", true)),
        Good("utf16le_odd_byte", Le(kSigned) + "\x0A"), Good("utf16be_odd_byte", Be(kSigned) + "\x0A"),
        Good("utf16be_text_cut_to_odd_count", Be(kSigned + L"x").substr(0, 2 * (kSigned.size() + 2) - 1)),
        Good("utf8_mark", Utf8(kSigned)), Good("utf8_without_mark", Ascii(kSigned)),
        // The client's UTF-8 decoder drops a second mark; a third one is part of the first key.
        HostileCase{"utf8_two_marks", "\xEF\xBB\xBF" + Utf8(kProgramLine), kGood, L"", L"", 0},
        Refused("utf8_three_marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + Utf8(kProgramLine), ERROR_NOT_FOUND),
        Refused("utf16le_two_marks", Le(L"\xFEFF" + kProgramLine), ERROR_NOT_FOUND),
        // The client puts replacement characters of its own where UTF-8 is not well formed.
        Refused("utf8_encoded_surrogate_in_program",
                Utf8(kSignedHead) + "remoteapplicationprogram:s:C:\\a\xED\xA0\x80.exe\r\n" + Ascii(kSignedTail),
                ERROR_NO_UNICODE_TRANSLATION),
        Refused("utf8_cut_off_after_program", Utf8(kSigned + kEvilLine) + "\xE2\x82", ERROR_NO_UNICODE_TRANSLATION),
        Refused("utf8_illegal_in_another_line", Utf8(kSigned) + "desktopwidth:i:8\xC0\x80\r\n",
                ERROR_NO_UNICODE_TRANSLATION),
        Good("zero_unit_before_a_key", Le(kSigned + L"desktopwidth:i:800" + std::wstring(1, L'\0') + kEvilLine)),
        Good("zero_byte_before_a_key", Ascii(kSigned) + "desktopwidth:i:800" + std::string(1, '\0') + Ascii(kEvilLine)),
        HostileCase{"zero_unit_ends_a_value",
                    Le(kSigned + L"remoteapplicationcmdline:s:/a" + std::wstring(1, L'\0') + L"/evil\r\n"), kGood,
                    L"/a", kGoodDirectory, 0},
        Good("lone_carriage_return", Le(kSigned + L"desktopwidth:i:800\r" + kEvilLine + L"\r\n")),
        Good("lone_carriage_return_be", Be(kSigned + L"desktopwidth:i:800\r" + kEvilLine + L"\r\n")),
        Good("key_in_capitals", Le(kSigned + L"RemoteApplicationProgram:s:C:\\evil.exe\r\n")),
        Good("letter_in_capitals", Le(kSigned + L"remoteapplicationprogram:S:C:\\evil.exe\r\n")),
        // The client takes the integer letter too (the file no longer verifies then).
        HostileCase{"letter_i", Le(kSigned + L"remoteapplicationprogram:i:C:\\evil.exe\r\n"), L"C:\\evil.exe",
                    kGoodArguments, kGoodDirectory, 0},
        Good("second_program_before", Be(kSignedHead + kEvilLine + L"\r\n" + kProgramLine + kSignedTail)),
        HostileCase{"second_launch_after", Be(kSigned + kEvilLaunch), L"C:\\evil.exe", L"/evil", L"C:\\Evil", 0},
        HostileCase{"bytes_after_the_last_line_end", Ascii(kSigned + kEvilLine), L"C:\\evil.exe", kGoodArguments,
                    kGoodDirectory, 0},
        // The client's item set takes its "not set" marker for no value and removes the earlier one.
        Refused("not_set_marker_as_last_program", Le(kSigned + L"remoteapplicationprogram:s:##not##set##\r\n"),
                ERROR_NOT_FOUND),
        HostileCase{"not_set_marker_as_last_arguments",
                    Be(kSigned + L"remoteapplicationcmdline:s:##not##set##\r\n"
                                 L"shell working directory:s:##not##set##\r\n"),
                    kGood, L"", L"", 0},
        HostileCase{"not_set_marker_then_a_value",
                    Le(kSigned + L"remoteapplicationcmdline:s:##not##set##\r\nremoteapplicationcmdline:s:/b\r\n"),
                    kGood, L"/b", kGoodDirectory, 0}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

// Null bytes with a nonzero length are refused with ERROR_INVALID_PARAMETER.
TEST(AppStruct, NullBytesGiveNothing)
{
    SetLastError(0);
    EXPECT_EQ(FillAppStruct(nullptr, 10), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

struct UnpackContext
{
    // Records the pointer and size the callback received, and the details it produced, which the
    // test frees itself.
    const void *seen = nullptr;
    uint32_t seenSize = 0;
    ApplicationDetails *details = nullptr;
};

// What the shell's launch callback does with the entry it is given.
int WINAPI UnpackInCallback(const void *appStruct, uint32_t receivedSize, void *context)
{
    auto *c = static_cast<UnpackContext *>(context);
    c->seen = appStruct;
    c->seenSize = receivedSize;
    // Uses the full received size, padding included. The result, 0 with details and 1 without, is
    // what ProcessAppstruct hands back to its caller.
    c->details = GetApplicationDetails(appStruct, receivedSize);
    return c->details ? 0 : 1;
}

int WINAPI ReturnContextValue(const void *appStruct, uint32_t size, void *context)
{
    // Gives the context's int only when pointer and size arrive unchanged, otherwise -1, so the
    // caller can see both pass through untouched; the pointer 0x1234 is never dereferenced here.
    return appStruct == reinterpret_cast<const void *>(0x1234) && size == 77 ? *static_cast<int *>(context) : -1;
}

struct RoundTrip
{
    const char *name;
    std::string rdp;
    // The expected block size in bytes, also checked against the length of the expected bytes.
    uint32_t size;
    const wchar_t *program, *arguments, *directory; // directory null: none
};

void PrintTo(const RoundTrip &c, std::ostream *os)
{
    *os << c.name;
}

class AppStructRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

// The block's bytes exactly, then the details the shell gets from the payload the plug-in sends:
// floor(size / 4) + 1 words, the rest zero, delivered through ProcessAppstruct.
TEST_P(AppStructRoundTrip, BlockAndDetails)
{
    const RoundTrip &c = GetParam();
    AppStruct *block = FillAppStruct(c.rdp.data(), static_cast<uint32_t>(c.rdp.size()));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->size, c.size);
    // Size word, then program, arguments and directory each zero-terminated, with a missing
    // directory written as a lone zero unit; for all_three this is 4 + 18 + 6 + 8 = 36.
    std::string expected =
        Block(c.size, Z(c.program) + Z(c.arguments) + Z(c.directory ? c.directory : L""));
    ASSERT_EQ(expected.size(), c.size);
    EXPECT_EQ(memcmp(block, expected.data(), c.size), 0);

    // Rounds up to whole words with always at least one extra word: size 32 gives (8 + 1) * 4 = 36
    // bytes, size 36 gives 40. The bytes past the block stay zero.
    std::string payload((c.size / 4 + 1) * 4, '\0');
    memcpy(&payload[0], block, c.size);
    FreeAppstruct(block);
    GuardedBytes received(payload);
    ASSERT_TRUE(received.Ok());

    UnpackContext context;
    // The callback must get the received pointer itself, not a copy, and the padded size rather
    // than the block's size word.
    EXPECT_EQ(ProcessAppstruct(received.Data(), static_cast<uint32_t>(payload.size()), UnpackInCallback, &context), 0);
    EXPECT_EQ(context.seen, received.Data());
    EXPECT_EQ(context.seenSize, payload.size());
    ApplicationDetails *details = context.details;
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->reserved, 0u);
    EXPECT_STREQ(details->program, c.program);
    ASSERT_NE(details->arguments, nullptr);
    EXPECT_STREQ(details->arguments, c.arguments);
    if (c.directory) {
        ASSERT_NE(details->workingDirectory, nullptr);
        EXPECT_STREQ(details->workingDirectory, c.directory);
    } else {
        EXPECT_EQ(details->workingDirectory, nullptr);
    }
    FreeApplicationDetails(details);
}

// program_only: 4 + 24 for notepad.exe and its zero + 2 for empty arguments + 2 for the absent
// directory = 32. Keys given with empty values still yield empty arguments and a null directory. A
// four-byte UTF-8 character becomes two units, six bytes with the zero.
INSTANTIATE_TEST_SUITE_P(
    Table, AppStructRoundTrip,
    ::testing::Values(
        RoundTrip{"program_only", "remoteapplicationprogram:s:notepad.exe", 32, L"notepad.exe", L"", nullptr},
        RoundTrip{"all_three",
                  "shell working directory:s:C:\\\r\nremoteapplicationprogram:s:C:\\x.exe\r\n"
                  "remoteapplicationcmdline:s:/a\r\n",
                  36, L"C:\\x.exe", L"/a", L"C:\\"},
        RoundTrip{"empty_arguments_and_directory",
                  "remoteapplicationprogram:s:a.exe\r\nremoteapplicationcmdline:s:\r\nshell working directory:s:\r\n",
                  4 + 12 + 2 + 2, L"a.exe", L"", nullptr},
        RoundTrip{"non_bmp_arguments",
                  "\xEF\xBB\xBFremoteapplicationprogram:s:a.exe\r\nremoteapplicationcmdline:s:\xF0\x9F\x98\x80\r\n",
                  4 + 12 + 6 + 2, L"a.exe", L"\xD83D\xDE00", nullptr}),
    [](const ::testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.name); });

TEST(AppStruct, ProcessAppstructReturnsTheCallbacksResult)
{
    int marker = 0;
    // Negative and larger values too, so the callback's result is passed through unchanged, not
    // mapped to success or failure.
    for (int result : {0, 1, 42, -5}) {
        marker = result;
        EXPECT_EQ(ProcessAppstruct(reinterpret_cast<const void *>(0x1234), 77, ReturnContextValue, &marker), result);
    }
    // With no callback and no block it returns 1 without calling anything.
    EXPECT_EQ(ProcessAppstruct(nullptr, 0, nullptr, nullptr), 1);
}

// The shell's reassembly buffer is 16384 bytes: header 32 bytes, payload floor(size / 4) + 1 words.
TEST(AppStruct, LargestBlockStillFitsOnePacket)
{
    // Ties the test's arithmetic to the header's limit.
    static_assert(VEK_APPSTRUCT_MAX_SIZE == 16351, "largest app struct");
    // Program only: size = 4 + 2 (P + 1) + 2 + 2 = 2P + 10.
    const size_t largest = (VEK_APPSTRUCT_MAX_SIZE - 10) / 2;
    // largest = (16351 - 10) / 2 = 8170, so size 16350 and a payload of 32 + 4 * (4087 + 1) =
    // 16384 bytes, exactly the buffer. 8171 gives 16352, over the limit, and would need 16388.
    for (size_t length : {largest, largest + 1}) {
        std::string rdp = "remoteapplicationprogram:s:" + std::string(length, 'p');
        SetLastError(0);
        AppStruct *block = FillAppStruct(rdp.data(), static_cast<uint32_t>(rdp.size()));
        if (length == largest) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->size, 2 * length + 10);
            EXPECT_LE(32 + 4 * (block->size / 4 + 1), 16384u);
            FreeAppstruct(block);
        } else {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_EXCEEDS_MAX_SIZE));
            EXPECT_GT(32 + 4 * ((2 * length + 10) / 4 + 1), 16384u);
        }
    }
}

struct ReceivedCase
{
    const char *name;
    std::string bytes; // exactly what was received, placed against a guard page
    // True when GetApplicationDetails must accept the bytes and yield program a.exe.
    bool valid;
};

void PrintTo(const ReceivedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReceivedAppStruct : public ::testing::TestWithParam<ReceivedCase>
{
};

TEST_P(ReceivedAppStruct, NeverReadsPastWhatArrived)
{
    const ReceivedCase &c = GetParam();
    GuardedBytes received(c.bytes);
    ASSERT_TRUE(received.Ok());
    SetLastError(0);
    // Passes the received count, never the size word, so any read beyond the received bytes hits
    // the guard page.
    ApplicationDetails *details = GetApplicationDetails(received.Data(), static_cast<uint32_t>(c.bytes.size()));
    if (!c.valid) {
        EXPECT_EQ(details, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        // Freeing the null result is allowed, as NullDetailsAndBlocksAreIgnored checks.
        FreeApplicationDetails(details);
        return;
    }
    ASSERT_NE(details, nullptr);
    EXPECT_STREQ(details->program, L"a.exe");
    FreeApplicationDetails(details);
}

// 6 + 3 + 4 = 13 units, so kThreeSize = 4 + 26 = 30 bytes.
const std::wstring kThree = Z(L"a.exe") + Z(L"/x") + Z(L"C:\\");
const uint32_t kThreeSize = static_cast<uint32_t>(4 + 2 * kThree.size());

// Rows refuse an odd size word, a size larger than what arrived, fewer than three terminated
// strings within the size, units after the third terminator and an empty program, while padding
// past the size is accepted. size_cuts_last_string gives 28, ending on the backslash before the
// last zero unit; bytes_after_the_strings gives 34, with two units after the third terminator.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedAppStruct,
    ::testing::Values(
        ReceivedCase{"exact", Block(kThreeSize, kThree), true},
        ReceivedCase{"padded_to_words", Block(kThreeSize, kThree) + std::string(4, '\0'), true},
        ReceivedCase{"nothing", "", false},
        ReceivedCase{"shorter_than_size_word", std::string("\x10\x00\x00", 3), false},
        ReceivedCase{"size_word_only", Block(4, L""), false},
        ReceivedCase{"size_larger_than_received", Block(kThreeSize + 2, kThree), false},
        // The size word would let the search for the last zero unit run past the received bytes.
        ReceivedCase{"size_covers_missing_terminator", Block(kThreeSize + 8, Z(L"a.exe") + Z(L"/x") + L"C:"), false},
        ReceivedCase{"size_huge", Block(0xFFFFFFFFu, kThree), false},
        ReceivedCase{"size_cuts_last_string", Block(kThreeSize - 2, kThree), false},
        ReceivedCase{"size_odd", Block(kThreeSize + 1, kThree) + std::string(1, '\0'), false},
        ReceivedCase{"program_without_terminator", Block(14, L"a.exe"), false},
        ReceivedCase{"two_terminators_only", Block(4 + 2 * 9, Z(L"a.exe") + Z(L"/x")), false},
        ReceivedCase{"third_string_unterminated", Block(4 + 2 * 11, Z(L"a.exe") + Z(L"/x") + L"C:"), false},
        ReceivedCase{"bytes_after_the_strings", Block(kThreeSize + 4, kThree + L"zz"), false},
        ReceivedCase{"empty_program", Block(10, std::wstring(3, L'\0')), false}),
    [](const ::testing::TestParamInfo<ReceivedCase> &info) { return std::string(info.param.name); });

// Both free calls take null. A null block gives no details and ERROR_INVALID_DATA even when a size
// is given.
TEST(AppStruct, NullDetailsAndBlocksAreIgnored)
{
    FreeApplicationDetails(nullptr);
    FreeAppstruct(nullptr);
    SetLastError(0);
    EXPECT_EQ(GetApplicationDetails(nullptr, 100), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

} // namespace
