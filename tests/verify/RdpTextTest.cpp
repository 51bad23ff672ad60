// The library's own reading of .rdp text: the UTF-8 conversion and the key rule.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "GuardedBytes.h"
#include "RdpText.h"

using namespace vekverify;

namespace {

// How the conversion ended: None when every byte was converted, Illegal at a bad sequence, CutOff
// at an incomplete but valid start of a sequence at the end.
struct Utf8Case
{
    const char *name;
    std::string bytes;
    std::wstring units;
    Utf8Stop stop;
};

void PrintTo(const Utf8Case &c, std::ostream *os)
{
    *os << c.name;
}

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Conversion, MatchesTheReferenceConversion)
{
    const Utf8Case &c = GetParam();
    GuardedBytes in(c.bytes);
    ASSERT_TRUE(in.Ok());
    // Each byte yields at most one unit (four bytes give two units), so bytes + 1 slots suffice.
    // The '#' fill and units = 99 make a unit or count the converter leaves unwritten show up as a
    // mismatch.
    std::vector<wchar_t> out(c.bytes.size() + 1, L'#');
    size_t units = 99;
    // The input ends at a guard page, so reading past the last byte faults.
    Utf8Stop stop = ConvertUtf8ToUtf16(static_cast<const uint8_t *>(in.Data()), c.bytes.size(), out.data(), &units);
    EXPECT_EQ(static_cast<int>(stop), static_cast<int>(c.stop));
    // Checked first so the wstring built below never reads beyond out.
    ASSERT_LE(units, c.bytes.size());
    EXPECT_EQ(std::wstring(out.data(), units), c.units);
}

// Conversion stops at the first bad sequence and reports the units before it. An encoded surrogate
// is the exception: it is replaced by U+FFFD and the rest is converted. A short end counts as
// CutOff only when it could still begin a valid sequence, so short_end_not_a_prefix is Illegal.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Conversion,
    ::testing::Values(
        Utf8Case{"ascii", "ab", L"ab", Utf8Stop::None},
        Utf8Case{"empty", "", L"", Utf8Stop::None},
        Utf8Case{"mark_kept", "\xEF\xBB\xBF" "a", L"\xFEFF" L"a", Utf8Stop::None},
        Utf8Case{"two_and_three_bytes", "\xC3\xA9\xE2\x82\xAC", L"\x00E9\x20AC", Utf8Stop::None},
        Utf8Case{"non_bmp_becomes_pair", "a\xF0\x9F\x98\x80" "b", L"a\xD83D\xDE00" L"b", Utf8Stop::None},
        Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF", Utf8Stop::None},
        Utf8Case{"encoded_surrogate_replaced", "a\xED\xA0\x80" "b", L"a\xFFFD" L"b", Utf8Stop::None},
        Utf8Case{"zero_byte_is_a_character", std::string("a\0b", 3), std::wstring(L"a\0b", 3), Utf8Stop::None},
        Utf8Case{"lone_continuation_byte", "a\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"overlong_two_bytes", "a\xC0\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"overlong_three_bytes", "a\xE0\x80\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"overlong_four_bytes", "a\xF0\x80\x80\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"above_u10ffff", "a\xF4\x90\x80\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"lead_f5", "a\xF5\x80\x80\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"five_byte_form", "a\xF8\x88\x80\x80\x80" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"byte_ff", "a\xFF" "bcdefg", L"a", Utf8Stop::Illegal},
        Utf8Case{"missing_continuation", "a\xE2\x41\x41" "b", L"a", Utf8Stop::Illegal},
        Utf8Case{"cut_off_three_bytes", "ab\xE2\x82", L"ab", Utf8Stop::CutOff},
        Utf8Case{"cut_off_four_bytes", "ab\xF0\x9F\x98", L"ab", Utf8Stop::CutOff},
        Utf8Case{"short_end_not_a_prefix", "ab\xE2\x41", L"ab", Utf8Stop::Illegal},
        Utf8Case{"short_end_ff", "ab\xFF", L"ab", Utf8Stop::Illegal}),
    [](const ::testing::TestParamInfo<Utf8Case> &info) { return std::string(info.param.name); });

// Builds an RdpText holding exactly the given units, zero units included; the copy is skipped for
// empty text, where Allocate gets zero.
RdpText TextOf(const std::wstring &units)
{
    RdpText text;
    EXPECT_TRUE(text.Allocate(units.size()));
    if (!units.empty())
        wmemcpy(text.Units(), units.data(), units.size());
    text.SetLength(units.size());
    return text;
}

struct KeyCase
{
    const char *name;
    std::wstring text;
    const wchar_t *key;
    // An empty expected value means the key is found but ReadRdpValue gives null.
    const wchar_t *value; // null: not found
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeyRule : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(KeyRule, TakesTheLineTheClientTakes)
{
    const KeyCase &c = GetParam();
    RdpText text = TextOf(c.text);
    size_t afterKey = 0;
    bool found = FindRdpKey(text, c.key, &afterKey);
    ASSERT_EQ(found, c.value != nullptr);
    if (!found)
        return;
    // An empty value gives null, so a found key can still yield no string; FreeString takes null.
    wchar_t *value = ReadRdpValue(text, afterKey);
    if (*c.value == 0) {
        EXPECT_EQ(value, nullptr);
    } else {
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.value);
    }
    FreeString(value);
}

// A key counts only at the start of the text or after a line feed, not after a lone carriage
// return. It must match case exactly and be followed by a colon, one letter s or i, and a colon.
// The last such line wins. A value that is exactly the not-set marker removes the earlier value,
// and a later line sets it again.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyRule,
    ::testing::Values(
        KeyCase{"first_line", L"full address:s:host\r\n", L"full address", L"host"},
        KeyCase{"integer_letter", L"desktopwidth:i:1024\r\n", L"desktopwidth", L"1024"},
        KeyCase{"last_line_without_break", L"a:s:b\r\nfull address:s:host", L"full address", L"host"},
        KeyCase{"line_feed_only", L"a:s:b\nfull address:s:host\nc:s:d", L"full address", L"host"},
        KeyCase{"value_keeps_colons", L"full address:s:host:3390\r\n", L"full address", L"host:3390"},
        KeyCase{"empty_value", L"full address:s:\r\nx:s:y\r\n", L"full address", L""},
        KeyCase{"inside_longer_key", L"alternate full address:s:x", L"full address", nullptr},
        KeyCase{"inside_value", L"alternate shell:s:full address:s:x\r\n", L"full address", nullptr},
        KeyCase{"key_prefix_of_longer_key", L"full addressx:s:x\r\n", L"full address", nullptr},
        KeyCase{"case_differs", L"Full Address:s:x\r\n", L"full address", nullptr},
        KeyCase{"unknown_letter", L"full address:x:x\r\n", L"full address", nullptr},
        KeyCase{"two_letters", L"full address:ss:x\r\n", L"full address", nullptr},
        KeyCase{"last_wins", L"full address:s:first\r\nfull address:s:second\r\n", L"full address", L"second"},
        KeyCase{"unknown_letter_does_not_win", L"full address:s:good\r\nfull address:x:evil\r\n", L"full address",
                L"good"},
        KeyCase{"lone_cr_not_a_line_start", L"full address:s:good\r\nz:s:a\rfull address:s:evil\r\n",
                L"full address", L"good"},
        KeyCase{"zero_unit_does_not_end_text", std::wstring(L"full address:s:one\r\n") + L'\0' + L"\r\nfull address:s:two",
                L"full address", L"two"},
        KeyCase{"key_at_very_end", L"x:s:y\r\nfull address:s:", L"full address", L""},
        KeyCase{"key_cut_before_letter", L"x:s:y\r\nfull address:", L"full address", nullptr},
        KeyCase{"not_set_marker_removes", L"full address:s:host\r\nfull address:s:##not##set##\r\n", L"full address",
                nullptr},
        KeyCase{"not_set_marker_then_a_value", L"full address:s:##not##set##\r\nfull address:s:host", L"full address",
                L"host"},
        KeyCase{"marker_inside_a_value", L"full address:s:##not##set##x", L"full address", L"##not##set##x"}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// Present but empty gives null, with no default. Absent gives a fresh copy of the default (the
// pointer differs), or null when there is no default. A null text also gives a copy of the
// default.
TEST(RdpTextLookup, DefaultOnlyWhenTheKeyIsAbsent)
{
    RdpText text = TextOf(L"username:s:\r\ndomain:s:corp\r\n");
    struct Row
    {
        const wchar_t *key;
        const wchar_t *defaultValue;
        const wchar_t *expected; // null: null
    } rows[] = {
        {L"domain", L"dflt", L"corp"},
        {L"username", L"dflt", nullptr}, // present but empty: no default
        {L"gatewayhostname", L"dflt", L"dflt"},
        {L"gatewayhostname", nullptr, nullptr},
    };
    for (const Row &row : rows) {
        wchar_t *value = LookupRdpString(&text, row.key, row.defaultValue);
        if (row.expected) {
            ASSERT_NE(value, nullptr) << row.key;
            EXPECT_STREQ(value, row.expected);
            EXPECT_NE(value, row.defaultValue);
        } else {
            EXPECT_EQ(value, nullptr) << row.key;
        }
        FreeString(value);
    }
    wchar_t *fromNull = LookupRdpString(nullptr, L"domain", L"dflt");
    ASSERT_NE(fromNull, nullptr);
    EXPECT_STREQ(fromNull, L"dflt");
    FreeString(fromNull);
}

// Data() + 3 equals Guard(), so the bytes end right at the unreadable page the other tests rely
// on.
TEST(GuardedBytesHarness, GuardPageIsNotReadable)
{
    GuardedBytes bytes(std::string("abc"));
    ASSERT_TRUE(bytes.Ok());
    EXPECT_FALSE(IsBadReadPtr(bytes.Data(), 3));
    EXPECT_TRUE(IsBadReadPtr(bytes.Guard(), 1));
    EXPECT_EQ(static_cast<const char *>(bytes.Data()) + 3, bytes.Guard());
}

} // namespace
