// GetServerDetails: every field of the record, from the file, from the defaults, and empty.

#include <gtest/gtest.h>

#include <verify/VekVerify.h>

#include <stddef.h>
#include <string.h>
#include <ostream>
#include <string>
#include <vector>

#include "GuardedBytes.h"

namespace {

// One row per field of the record that the table test checks. The byte offset lets a single loop
// read and write members of different names and types through TextAt and NumberAt.
struct Field
{
    const wchar_t *key;
    size_t offset;
    bool isText;
    // Raw text written after the key in the File case. "29 trailing" still expects 29 and "-3"
    // expects -3, so a number is read up to its first non-digit and may be negative.
    const char *fileValue;
    int32_t number; // the file value's number (number fields)
};

// Both macros take the member's offset from ServerDetails, so a row can only name a real member.
// The number is 0 for text rows and unused there.
#define TEXT_FIELD(key, member, value) Field{key, offsetof(ServerDetails, member), true, value, 0}
#define NUMBER_FIELD(key, member, value, number) Field{key, offsetof(ServerDetails, member), false, value, number}

// The address comes from "full address" here; the choice between the two address keys has its own
// table below.
const Field kFields[] = {
    TEXT_FIELD(L"full address", address, "host.example:3390"),
    TEXT_FIELD(L"username", userName, "alice"),
    TEXT_FIELD(L"domain", domain, "CORP"),
    TEXT_FIELD(L"plaintext password", password, "s3cret:x"),
    NUMBER_FIELD(L"screen mode id", screenMode, "2", 2),
    NUMBER_FIELD(L"desktopwidth", width, "1024", 1024),
    NUMBER_FIELD(L"desktopheight", height, "768", 768),
    NUMBER_FIELD(L"session bpp", colourDepth, "32", 32),
    NUMBER_FIELD(L"displayconnectionbar", connectionBar, "11", 11),
    NUMBER_FIELD(L"audiomode", audioMode, "12", 12),
    NUMBER_FIELD(L"keyboardhook", keyboardHook, "13", 13),
    NUMBER_FIELD(L"redirectprinters", printers, "14", 14),
    NUMBER_FIELD(L"redirectclipboard", clipboard, "15", 15),
    NUMBER_FIELD(L"redirectcomports", comPorts, "16", 16),
    NUMBER_FIELD(L"redirectsmartcards", smartCards, "17", 17),
    TEXT_FIELD(L"drivestoredirect", drives, "C:;D:"),
    TEXT_FIELD(L"alternate shell", alternateShell, "rdpinit.exe"),
    TEXT_FIELD(L"shell working directory", workingDirectory, "C:\\work"),
    NUMBER_FIELD(L"disable wallpaper", wallpaperOff, "18", 18),
    NUMBER_FIELD(L"allow font smoothing", fontSmoothing, "19", 19),
    NUMBER_FIELD(L"allow desktop composition", desktopComposition, "20", 20),
    NUMBER_FIELD(L"disable full window drag", fullWindowDragOff, "21", 21),
    NUMBER_FIELD(L"disable menu anims", menuAnimationsOff, "22", 22),
    NUMBER_FIELD(L"disable themes", themesOff, "23", 23),
    NUMBER_FIELD(L"autoreconnection enabled", autoReconnection, "24", 24),
    NUMBER_FIELD(L"authentication level", authenticationLevel, "-3", -3),
    NUMBER_FIELD(L"gatewayusagemethod", gatewayUsage, "25", 25),
    NUMBER_FIELD(L"gatewayprofileusagemethod", gatewayProfileUsage, "26", 26),
    TEXT_FIELD(L"gatewayhostname", gatewayHost, "gw.example"),
    NUMBER_FIELD(L"gatewaycredentialsource", gatewayCredentialsSource, "27", 27),
    NUMBER_FIELD(L"promptcredentialonce", promptCredentialsOnce, "1", 1),
    NUMBER_FIELD(L"compression", compression, "28", 28),
    NUMBER_FIELD(L"bitmapcachepersistenable", persistentBitmapCache, "29 trailing", 29),
    NUMBER_FIELD(L"redirectposdevices", posDevices, "30", 30),
    TEXT_FIELD(L"remoteapplicationname", applicationName, "Notepad"),
    TEXT_FIELD(L"remoteapplicationid", applicationId, "np"),
};

// Turns a byte offset into a reference to a wchar_t* member, so assigning through it writes into
// the record. The offset must come from a text row of kFields.
wchar_t *&TextAt(ServerDetails &record, size_t offset)
{
    return *reinterpret_cast<wchar_t **>(reinterpret_cast<char *>(&record) + offset);
}

// Same as TextAt for int32_t members. The offset must come from a number row.
int32_t &NumberAt(ServerDetails &record, size_t offset)
{
    return *reinterpret_cast<int32_t *>(reinterpret_cast<char *>(&record) + offset);
}

std::wstring Wide(const char *ascii)
{
    // Widens each byte to one wchar_t, which is only right for ASCII input such as the table's
    // values.
    return std::wstring(ascii, ascii + strlen(ascii));
}

// The strings are LocalAlloc blocks, as the header promises: LocalFree must accept each one.
void FreeStrings(ServerDetails &record)
{
    // Wipes the password's characters before its block is freed, so the plaintext does not stay in
    // released memory.
    if (record.password)
        SecureZeroMemory(record.password, wcslen(record.password) * sizeof(wchar_t));
    for (const Field &field : kFields) {
        if (field.isText && TextAt(record, field.offset)) {
            // LocalFree returns null on success, so any other result means the pointer was not a
            // LocalAlloc block.
            EXPECT_EQ(LocalFree(TextAt(record, field.offset)), nullptr) << "not a LocalAlloc block";
        }
        // Nulls the member even after a failed check, so the record is never freed twice.
        if (field.isText)
            TextAt(record, field.offset) = nullptr;
    }
    if (record.connectionKey) {
        EXPECT_EQ(LocalFree(record.connectionKey), nullptr);
    }
    record.connectionKey = nullptr;
}

ServerDetails Read(const std::string &rdp, const ServerDetails *defaults)
{
    GuardedBytes in(rdp);
    EXPECT_TRUE(in.Ok());
    ServerDetails out;
    // The pattern makes any member the function skips show up as a wrong value rather than as an
    // accidental zero.
    memset(&out, 0xA5, sizeof out); // every field must be written (but the one left alone)
    // A distinct sentinel, checked below, proves the function leaves this member untouched.
    out.reserved43 = reinterpret_cast<void *>(0x4343);
    GetServerDetails(in.Data(), static_cast<uint32_t>(rdp.size()), &out, defaults);
    // These members get fixed values whatever the file or the defaults hold. Icon and iconMask
    // stay empty even though the table test puts icon keys in the file.
    EXPECT_EQ(out.constant2, 0);
    EXPECT_EQ(out.constant3, 1);
    EXPECT_EQ(out.constant4, 0);
    EXPECT_EQ(out.icon, nullptr);
    EXPECT_EQ(out.reserved43, reinterpret_cast<void *>(0x4343));
    EXPECT_EQ(out.iconMask, 0);
    return out;
}

enum class Source
{
    File,      // every key in the file with its value
    EmptyFile, // every key in the file with an empty value
    Defaults,  // no key in the file: the defaults
};

class EveryField : public ::testing::TestWithParam<Source>
{
};

TEST_P(EveryField, OneTableForTheWholeRecord)
{
    const Source source = GetParam();
    std::string rdp = "\xEF\xBB\xBF";
    for (const Field &field : kFields) {
        // Defaults leaves the file with only the BOM and the icon keys, so every field must come
        // from the defaults.
        if (source == Source::Defaults)
            break;
        // Narrows the ASCII wide key one unit per char.
        std::string key(field.key, field.key + wcslen(field.key));
        // For example "username:s:alice\r\n", or "username:s:\r\n" in the EmptyFile case. Number
        // rows use ":i:".
        rdp += key + (field.isText ? ":s:" : ":i:") + (source == Source::File ? field.fileValue : "") + "\r\n";
    }
    // Added in every case to check that these keys never reach the icon fields.
    rdp += "remoteapplicationicon:s:C:\\icon.ico\r\nremoteapplicationiconmask:s:AAAA\r\n";

    ServerDetails defaults = {};
    std::vector<std::wstring> defaultTexts;
    // The reservation keeps the vector from reallocating. A reallocation could move short strings'
    // buffers and leave the pointers stored in defaults dangling.
    defaultTexts.reserve(sizeof kFields / sizeof kFields[0]);
    // The defaults count up from 1000, so each number field gets a value that differs from its
    // file value, from zero and from every other default.
    int32_t n = 1000;
    for (const Field &field : kFields) {
        if (field.isText) {
            defaultTexts.push_back(L"d-" + std::wstring(field.key));
            TextAt(defaults, field.offset) = &defaultTexts.back()[0];
        } else {
            NumberAt(defaults, field.offset) = n++;
        }
    }

    ServerDetails out = Read(rdp, &defaults);
    for (const Field &field : kFields) {
        // Tags each failure with the field's key.
        SCOPED_TRACE(std::string(field.key, field.key + wcslen(field.key)));
        if (field.isText) {
            wchar_t *text = TextAt(out, field.offset);
            // An empty value in the file gives no string at all, not the default. For number
            // fields the matching case below expects 0.
            if (source == Source::EmptyFile) {
                EXPECT_EQ(text, nullptr);
                continue;
            }
            ASSERT_NE(text, nullptr);
            const wchar_t *dflt = TextAt(defaults, field.offset);
            EXPECT_NE(text, dflt); // a copy, never the caller's string
            EXPECT_STREQ(text, source == Source::File ? Wide(field.fileValue).c_str() : dflt);
        } else {
            int32_t expected = source == Source::File ? field.number
                               : source == Source::EmptyFile ? 0
                                                             : NumberAt(defaults, field.offset);
            EXPECT_EQ(NumberAt(out, field.offset), expected);
        }
    }
    // The flag is expected to be 1 only when every value is empty.
    EXPECT_EQ(out.credentialsFlag, source == Source::EmptyFile ? 1 : 0);
    ASSERT_NE(out.connectionKey, nullptr);
    // The key joins address, user name and domain: "host.example:3390" + "alice" + "CORP". With
    // all three empty it is the fixed "VEKWINC".
    const char *key = source == Source::File        ? "host.example:3390aliceCORP"
                      : source == Source::EmptyFile ? "VEKWINC"
                                                    : "d-full addressd-usernamed-domain";
    EXPECT_STREQ(out.connectionKey, key);
    FreeStrings(out);
}

INSTANTIATE_TEST_SUITE_P(Sources, EveryField, ::testing::Values(Source::File, Source::EmptyFile, Source::Defaults),
                         [](const ::testing::TestParamInfo<Source> &info) {
                             return std::string(info.param == Source::File        ? "file"
                                                : info.param == Source::EmptyFile ? "empty_values"
                                                                                  : "defaults");
                         });

struct AddressCase
{
    const char *name;
    std::string rdp;
    const wchar_t *defaultAddress;
    const wchar_t *address; // null: none
    const char *connectionKey; // null: depends on the code page, not checked
};

// gtest prints the parameter through this, so a failure names the case instead of dumping its
// bytes.
void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class Address : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(Address, AndConnectionKey)
{
    const AddressCase &c = GetParam();
    ServerDetails defaults = {};
    // The copy gives the defaults a writable buffer that lives until Read returns. A null
    // defaultAddress leaves defaults.address null.
    std::wstring defaultAddress = c.defaultAddress ? c.defaultAddress : L"";
    defaults.address = c.defaultAddress ? &defaultAddress[0] : nullptr;
    ServerDetails out = Read(c.rdp, &defaults);
    if (c.address) {
        ASSERT_NE(out.address, nullptr);
        EXPECT_STREQ(out.address, c.address);
    } else {
        EXPECT_EQ(out.address, nullptr);
    }
    ASSERT_NE(out.connectionKey, nullptr);
    if (c.connectionKey) {
        EXPECT_STREQ(out.connectionKey, c.connectionKey);
    }
    FreeStrings(out);
}

// Writes each unit low byte first, then high byte. It assumes 16-bit units, as on Windows.
std::string Utf16Le(const std::wstring &text)
{
    std::string bytes;
    for (wchar_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Address,
    ::testing::Values(
        AddressCase{"full_address_only", "full address:s:host", nullptr, L"host", "host"},
        AddressCase{"alternate_wins", "full address:s:a\r\nalternate full address:s:b\r\n", nullptr, L"b", "b"},
        AddressCase{"empty_alternate_gives_full", "alternate full address:s:\r\nfull address:s:a\r\n", nullptr, L"a",
                    "a"},
        // Not "full address" found inside this line: the alternate key itself gives x.
        AddressCase{"alternate_only", "alternate full address:s:x", nullptr, L"x", "x"},
        // The default must not hide the file's "full address".
        AddressCase{"file_address_over_default", "full address:s:host", L"dflt", L"host", "host"},
        AddressCase{"default_without_keys", "username:s:u", L"dflt", L"dflt", "dfltu"},
        AddressCase{"nothing", "", nullptr, nullptr, "VEKWINC"},
        AddressCase{"joined", "domain:s:dom\r\nusername:s:user\r\nfull address:s:host\r\n", nullptr, L"host",
                    "hostuserdom"},
        AddressCase{"utf16_file", Utf16Le(L"\xFEFF" L"full address:s:h\x00E9\r\n"), nullptr, L"h\x00E9", nullptr}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

TEST(ServerDetailsRecord, LayoutIsNatural)
{
    // Four numbers, then pointers from offset 16 on, on both architectures.
    EXPECT_EQ(offsetof(ServerDetails, connectionKey), 16u);
    // The address follows connectionKey by one pointer.
    EXPECT_EQ(offsetof(ServerDetails, address), 16u + sizeof(void *));
    // screenMode comes after five pointers: 16 + 5*8 = 56 with 64-bit pointers, 16 + 5*4 = 36 with
    // 32-bit ones.
    EXPECT_EQ(offsetof(ServerDetails, screenMode), 16u + 5 * sizeof(void *));
    EXPECT_EQ(offsetof(ApplicationDetails, program), 8u);
}

// Out and defaults are one record. The user name must come back as a fresh copy with the same
// text, width keeps its default, and height comes from the file.
TEST(ServerDetailsRecord, OutMayBeTheDefaults)
{
    std::wstring user = L"bob";
    ServerDetails record = {};
    record.userName = &user[0];
    record.width = 640;
    std::string rdp = "desktopheight:i:480\r\n";
    GetServerDetails(rdp.data(), static_cast<uint32_t>(rdp.size()), &record, &record);
    ASSERT_NE(record.userName, nullptr);
    EXPECT_NE(record.userName, &user[0]);
    EXPECT_STREQ(record.userName, L"bob");
    EXPECT_EQ(record.width, 640);
    EXPECT_EQ(record.height, 480);
    FreeStrings(record);
}

// A null defaults pointer behaves like all-zero defaults. Only the width comes from the file.
TEST(ServerDetailsRecord, NullDefaultsCountAsZero)
{
    ServerDetails out = Read("desktopwidth:i:800\r\n", nullptr);
    EXPECT_EQ(out.width, 800);
    EXPECT_EQ(out.height, 0);
    EXPECT_EQ(out.userName, nullptr);
    // With no address, user or domain, the results match the EmptyFile case: the flag is 1 and the
    // key is "VEKWINC".
    EXPECT_EQ(out.credentialsFlag, 1);
    EXPECT_STREQ(out.connectionKey, "VEKWINC");
    FreeStrings(out);
}

} // namespace
