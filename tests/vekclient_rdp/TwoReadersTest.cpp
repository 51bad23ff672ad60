// Two readers of one file: the client reads a connection file (and checks its signature), the
// plug-in reads the same bytes with VekVerify to start the program. For every hostile change of a
// signed file, both must take the same program, arguments, working directory and address, or the
// plug-in must take nothing; a file the client verifies can then never start another program.
#include <gtest/gtest.h>

#include <functional>
#include <verify/VekVerify.h>

#include <QFile>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "PluginReads.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "Utf16FileBytes.h"

namespace {

using Launch = PluginLaunch;

// Returns the stored text, or an empty QString when isNotSet says the key has no value, so an
// absent key compares equal to the plug-in's empty field.
QString stored(const GovaConfig::Items& s, const char* key)
{
    const QString text = s.value(QLatin1String(key), true);
    return GovaConfig::isNotSet(text) ? QString() : text;
}

// The client as it runs: the shipped description file, the file read from disk, its signature.
Launch clientReads(const QByteArray& bytes, bool* verified)
{
    *verified = false;
    // Writes the bytes unchanged to a temporary file, so loadRdpFile sees exactly what the plug-in
    // reads; the directory and its file are removed when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile.rdp"));
    QFile file(path);
    // On any failure to create or write the file, the function returns an empty launch with
    // verified still false.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return Launch();
    // Closing flushes the data before the client opens the path.
    file.close();
    GovaConfig::Items s;
    // The load results are EXPECTs, not early returns: a failed load still yields a launch, and
    // the comparisons then show the mismatch.
    EXPECT_TRUE(s.loadRegistry(QStringLiteral("extrasettings.dat")));
    EXPECT_TRUE(s.loadRdpFile(path));
    *verified = s.verifySignature();
    Launch l;
    l.program = stored(s, "remoteapplicationprogram");
    l.arguments = stored(s, "remoteapplicationcmdline");
    l.directory = stored(s, "shell working directory");
    // The address as the file names it, which is what the plug-in's reader reports: the alternate
    // address when there is one. (The client connects to it only when no signature freezes the
    // file's "full address".)
    s.applyAlternateFullAddressHook(QStringLiteral("hook_alternatefulladdress"), false);
    const QString alternate = stored(s, "alternate full address");
    // The alternate address wins when it is set; without one, the plain full address is reported.
    l.address = alternate.isEmpty() ? stored(s, "full address") : alternate;
    return l;
}

enum class Encoding { Utf16LE, Utf16BE, Utf8, Ansi };

// UTF-8 gets a byte order mark in front and ANSI is Latin-1 without a mark; both UTF-16 forms come
// from utf16FileBytes, whose flag is true for big-endian.
QByteArray encode(const QString& text, Encoding e)
{
    switch (e) {
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Ansi:
        return text.toLatin1();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return utf16FileBytes(text, e == Encoding::Utf16BE);
    }
    // No listed enumerator reaches this line; it keeps every path returning a value.
    return QByteArray();
}

// Agrees: the plug-in's launch must equal the client's. TakesNothing: the plug-in's program and
// address must be empty, and the client's launch is not compared.
enum class Plugin { Agrees, TakesNothing };

// One variant of the signed fixture: the change edits its lines, which are joined with lineEnd and
// encoded, and then rawAfter is appended as raw bytes; verifies is the client's expected verdict
// and program is the program both readers must take.
struct HostileCase {
    const char* name;
    std::function<void(QStringList&)> change;
    Encoding encoding;
    const char* lineEnd;
    bool verifies;
    Plugin plugin;
    const char* program; // the program both readers take
    QByteArray rawAfter; // bytes appended after encoding
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* kGood = "C:\\Program Files\\App\\app.exe";
const char* kEvil = "C:\\evil.exe";
// The program line that most cases append, with a lower-case key and the ":s:" type, naming kEvil.
const QString kEvilLine = QStringLiteral("remoteapplicationprogram:s:C:\\evil.exe");

void append(QStringList& l, const QString& line)
{
    l.append(line);
}

class TwoReaders : public ::testing::TestWithParam<HostileCase> {};

// Each case starts from the noattr fixture and feeds identical bytes to both readers.
TEST_P(TwoReaders, TakeTheSameLaunchOrThePluginTakesNothing)
{
    const HostileCase& c = GetParam();
    QStringList lines = fixtureLines("signed_noattr.rdp");
    ASSERT_FALSE(lines.isEmpty());
    if (c.change)
        c.change(lines);
    // lineEnd goes between the lines and after the last one, so lines a and b with "\n" become
    // "a\nb\n" before encoding.
    const QByteArray bytes = encode(lines.join(QLatin1String(c.lineEnd)) + QLatin1String(c.lineEnd), c.encoding)
                             + c.rawAfter;

    bool verified = false;
    const Launch client = clientReads(bytes, &verified);
    const Launch plugin = pluginReads(bytes);
    // The verdict is checked for every case, including those where the plug-in must take nothing.
    EXPECT_EQ(verified, c.verifies);
    if (c.plugin == Plugin::TakesNothing) {
        EXPECT_EQ(plugin.program, QString());
        EXPECT_EQ(plugin.address, QString());
        return;
    }
    // The expected program is checked on the client; the plug-in is checked only against the
    // client.
    EXPECT_EQ(client.program, QString::fromLatin1(c.program));
    EXPECT_EQ(plugin.program, client.program);
    EXPECT_EQ(plugin.arguments, client.arguments);
    EXPECT_EQ(plugin.directory, client.directory);
    EXPECT_EQ(plugin.address, client.address);
}

// An uncovered desktopwidth line with a byte pair that the function name calls illegal UTF-8,
// ended by CRLF; it is appended after encoding, so the text codec never sees it.
QByteArray illegalUtf8Line()
{
    return QByteArray("desktopwidth:i:8\xC0\x80" "0\r\n");
}

// The duplicate cases show which occurrence wins: appended after the signed line, kEvil is taken
// by both readers and the client's check fails; inserted before it, the signed program is taken.
// Lines that only look like the key, behind a prefix, a blank, a tab or a byte order mark, are
// ignored by both readers, and the file still verifies.
INSTANTIATE_TEST_SUITE_P(
    Table, TwoReaders,
    ::testing::Values(
        HostileCase{"unchanged", nullptr, Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"unchanged_utf8", nullptr, Encoding::Utf8, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"unchanged_ansi", nullptr, Encoding::Ansi, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"unchanged_line_feeds", nullptr, Encoding::Utf16LE, "\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"second_occurrence_after", [](QStringList& l) { append(l, kEvilLine); }, Encoding::Utf16LE,
                    "\r\n", false, Plugin::Agrees, kEvil, {}},
        HostileCase{"second_occurrence_before",
                    [](QStringList& l) { insertBefore(l, QStringLiteral("remoteapplicationprogram:"), kEvilLine); },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kGood, {}},
        HostileCase{"prefixed_key", [](QStringList& l) { append(l, QLatin1Char('x') + kEvilLine); },
                    Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"leading_blank", [](QStringList& l) { append(l, QLatin1Char(' ') + kEvilLine); },
                    Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"leading_tab", [](QStringList& l) { append(l, QLatin1Char('\t') + kEvilLine); },
                    Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"leading_mark", [](QStringList& l) { append(l, QChar(0xFEFF) + kEvilLine); },
                    Encoding::Utf8, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"key_in_capitals",
                    [](QStringList& l) { append(l, QStringLiteral("RemoteApplicationProgram:s:C:\\evil.exe")); },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kGood, {}},
        HostileCase{"type_letter_i",
                    [](QStringList& l) { append(l, QStringLiteral("remoteapplicationprogram:i:C:\\evil.exe")); },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kEvil, {}},
        HostileCase{"type_letter_capital",
                    [](QStringList& l) { append(l, QStringLiteral("remoteapplicationprogram:S:C:\\evil.exe")); },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kGood, {}},
        HostileCase{"no_second_colon", [](QStringList& l) { append(l, QStringLiteral("remoteapplicationprogram:s")); },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kGood, {}},
        HostileCase{"carriage_return_inside_value",
                    [](QStringList& l) {
                        // A carriage return inside the value ends it for both readers, which take
                        // "C:\Program", and the signature no longer verifies.
                        replaceLine(l, QStringLiteral("remoteapplicationprogram:"),
                                    QStringLiteral("remoteapplicationprogram:s:C:\\Program\r Files\\App\\app.exe"));
                    },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, "C:\\Program", {}},
        HostileCase{"zero_inside_value",
                    [](QStringList& l) {
                        // A zero character cuts the value at the same point as the carriage return
                        // case above.
                        replaceLine(l, QStringLiteral("remoteapplicationprogram:"),
                                    QStringLiteral("remoteapplicationprogram:s:C:\\Program") + QChar(0) +
                                        QStringLiteral(" Files\\App\\app.exe"));
                    },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, "C:\\Program", {}},
        HostileCase{"carriage_return_inside_key",
                    [](QStringList& l) { append(l, QStringLiteral("remoteapplicationprogram\r:s:C:\\evil.exe")); },
                    Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"carriage_return_as_line_break",
                    [](QStringList& l) { append(l, QStringLiteral("desktopwidth:i:800\r") + kEvilLine); },
                    Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"key_inside_a_value",
                    [](QStringList& l) { append(l, QStringLiteral("desktopwidth:i:1 ") + kEvilLine); },
                    Encoding::Utf16LE, "\r\n", true, Plugin::Agrees, kGood, {}},
        HostileCase{"alternate_address_added",
                    [](QStringList& l) { append(l, QStringLiteral("alternate full address:s:evil.example.test")); },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kGood, {}},
        HostileCase{"unsigned_with_one_address",
                    [](QStringList& l) {
                        // Without the alternate address and the signature, both readers report the
                        // file's full address.
                        replaceLine(l, QStringLiteral("alternate full address:"), QString());
                        replaceLine(l, QStringLiteral("signature:"), QString());
                    },
                    Encoding::Utf16LE, "\r\n", false, Plugin::Agrees, kGood, {}},
        HostileCase{"utf16_big_endian", nullptr, Encoding::Utf16BE, "\r\n", true, Plugin::Agrees, kGood, {}},
        // Read little-endian, the appended bytes are a program line; the client reads the file
        // big-endian, sees one line without a colon, ignores it, and the signature verifies.
        HostileCase{"utf16_big_endian_program_appended_little_endian", nullptr, Encoding::Utf16BE, "\r\n", true,
                    Plugin::Agrees, kGood, encode(QLatin1Char('\n') + kEvilLine + QLatin1String("\r\n"),
                                                  Encoding::Utf16LE).mid(2)},
        HostileCase{"illegal_utf8_in_an_uncovered_line", nullptr, Encoding::Utf8, "\r\n", true,
                    Plugin::TakesNothing, kGood, illegalUtf8Line()},
        HostileCase{"illegal_utf8_before_a_second_program", nullptr, Encoding::Utf8, "\r\n", false,
                    Plugin::TakesNothing, kEvil, illegalUtf8Line() + kEvilLine.toUtf8() + "\r\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
