// Reading and writing .rdp files: encodings read, written and read back, the line grammar, the
// writer's filters, the address exchange, and writing that loses nothing.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "MemorySettings.h"
#include "app/rdp/RdpFileReader.h"
#include "app/rdp/RdpFileWriter.h"
#include "app/rdp/RdpTextCodec.h"
#include "Utf16FileBytes.h"

namespace {

const UINT kCp1252 = 1252;

QByteArray cp1252(const QString& text)
{
    QByteArray bytes(text.size() * 2, '\0');
    const int n = WideCharToMultiByte(kCp1252, 0, reinterpret_cast<const wchar_t*>(text.utf16()), text.size(),
                                      bytes.data(), bytes.size(), nullptr, nullptr);
    bytes.truncate(n);
    return bytes;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kOmega = QString(QChar(0x03A9));              // not in code page 1252
const QString kEuroUmlaut = QString::fromUtf8("\xE2\x82\xAC\xC3\x84"); // in code page 1252

struct EncodingCase {
    const char* name;
    QByteArray bytes;
    RdpEncoding read;
    RdpEncoding written;
    QString program;     // value of remoteapplicationprogram read
    bool sameBytes;      // written back byte for byte
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

QString lines(const QString& program, const char* end, bool finalEnd = true, bool emptyLine = false)
{
    QString t = QStringLiteral("full address:s:srv.example.test:3390") + QLatin1String(end);
    if (emptyLine)
        t += QLatin1String(end);
    t += QStringLiteral("desktopwidth:i:1280") + QLatin1String(end);
    t += QStringLiteral("remoteapplicationprogram:s:") + program;
    if (finalEnd)
        t += QLatin1String(end);
    return t;
}

class RdpEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(RdpEncodings, ReadWriteReadBack)
{
    const EncodingCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.rdp")), out = dir.filePath(QStringLiteral("out.rdp"));
    ASSERT_TRUE(writeBytes(in, c.bytes));
    EXPECT_EQ(decodeRdpBytes(c.bytes, kCp1252).encoding, c.read);

    MemorySettings first;
    registerTestKeys(first);
    ASSERT_TRUE(readRdpFile(in, first, kCp1252));
    EXPECT_EQ(first.text(QStringLiteral("full address")), QStringLiteral("srv.example.test:3390"));
    EXPECT_EQ(first.text(QStringLiteral("desktopwidth")), QStringLiteral("1280"));
    EXPECT_EQ(first.text(QStringLiteral("remoteapplicationprogram")), c.program);
    EXPECT_EQ(first.values().size(), 3);

    ASSERT_TRUE(writeRdpFile(out, first, kCp1252));
    const QByteArray written = readBytes(out);
    EXPECT_EQ(decodeRdpBytes(written, kCp1252).encoding, c.written);
    if (c.sameBytes) {
        EXPECT_EQ(written, c.bytes);
    }

    MemorySettings second;
    registerTestKeys(second);
    ASSERT_TRUE(readRdpFile(out, second, kCp1252));
    const auto a = first.values(), b = second.values();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].text, b[i].text);
        EXPECT_EQ(a[i].type, b[i].type);
    }
}

const QString kWide = QStringLiteral("C:\\Apps\\") + kOmega + QStringLiteral(".exe");
const QString kNarrow = QStringLiteral("C:\\Apps\\") + kEuroUmlaut + QStringLiteral(".exe");

INSTANTIATE_TEST_SUITE_P(
    Table, RdpEncodings,
    ::testing::Values(
        EncodingCase{"utf16le_mark_crlf", utf16FileBytes(lines(kWide, "\r\n"), false), RdpEncoding::Utf16LE,
                     RdpEncoding::Utf16LE, kWide, true},
        EncodingCase{"utf16be_mark", utf16FileBytes(lines(kWide, "\r\n"), true), RdpEncoding::Utf16BE,
                     RdpEncoding::Utf16LE, kWide, false},
        EncodingCase{"utf8_mark", QByteArray("\xEF\xBB\xBF") + lines(kWide, "\r\n").toUtf8(), RdpEncoding::Utf8,
                     RdpEncoding::Utf16LE, kWide, false},
        EncodingCase{"utf16le_text_that_fits_ansi", utf16FileBytes(lines(kNarrow, "\r\n"), false), RdpEncoding::Utf16LE,
                     RdpEncoding::Ansi, kNarrow, false},
        EncodingCase{"cp1252_crlf", cp1252(lines(kNarrow, "\r\n")), RdpEncoding::Ansi, RdpEncoding::Ansi, kNarrow,
                     true},
        EncodingCase{"line_feeds_only", cp1252(lines(kNarrow, "\n")), RdpEncoding::Ansi, RdpEncoding::Ansi, kNarrow,
                     false},
        EncodingCase{"no_final_line_break", cp1252(lines(kNarrow, "\r\n", false)), RdpEncoding::Ansi,
                     RdpEncoding::Ansi, kNarrow, false},
        EncodingCase{"empty_line_in_the_middle", utf16FileBytes(lines(kWide, "\r\n", true, true), false),
                     RdpEncoding::Utf16LE, RdpEncoding::Utf16LE, kWide, false}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

MemorySettings* loaded(MemorySettings& s, const QString& text)
{
    registerTestKeys(s);
    readRdpText(text, s);
    return &s;
}

TEST(RdpReading, LineGrammar)
{
    MemorySettings s;
    loaded(s, QStringLiteral("full address:s:host:3389\r\n"
                             "desktopwidth:x:800\r\n"
                             "Desktopwidth:i:640\r\n"
                             "screen mode id:s:2\r\n"
                             "gatewayhostname:s:first\r\n"
                             "gatewayhostname:s:\r\n"
                             "remoteapplicationcmdline:s:a:b:c\r\n"
                             "unknown key:s:x\r\n"
                             "remoteapplicationprogram:s\r\n"));
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("host:3389"));
    EXPECT_EQ(s.flags(QStringLiteral("desktopwidth")), -1); // unknown letter, then unregistered spelling
    RdpSettingsAccess::StoredValue v;
    ASSERT_TRUE(s.findValue(QStringLiteral("screen mode id"), &v));
    EXPECT_EQ(v.type, RdpFlags::TypeInteger); // corrected to the registration
    EXPECT_EQ(v.flags, RdpFlags::FromFile);
    ASSERT_TRUE(s.findValue(QStringLiteral("gatewayhostname"), &v));
    EXPECT_EQ(v.text, QString()); // a repeated key replaces the earlier value, empty included
    EXPECT_EQ(s.text(QStringLiteral("remoteapplicationcmdline")), QStringLiteral("a:b:c"));
    EXPECT_EQ(s.flags(QStringLiteral("unknown key")), -1);
    EXPECT_EQ(s.flags(QStringLiteral("remoteapplicationprogram")), -1); // no second colon
    EXPECT_EQ(s.values().size(), 4);
}

TEST(RdpReading, StrayCarriageReturnAndZeroEndTheValue)
{
    MemorySettings s;
    loaded(s, QStringLiteral("remoteapplicationprogram:s:C:\\Program\r Files\\a.exe\r\n") +
                  QStringLiteral("shell working directory:s:C:\\W") + QChar(0) + QStringLiteral("x\n"));
    EXPECT_EQ(s.text(QStringLiteral("remoteapplicationprogram")), QStringLiteral("C:\\Program"));
    EXPECT_EQ(s.text(QStringLiteral("shell working directory")), QStringLiteral("C:\\W"));
}

TEST(RdpReading, UnopenableFileLeavesTheValues)
{
    MemorySettings s;
    loaded(s, QStringLiteral("full address:s:kept\r\n"));
    EXPECT_FALSE(readRdpFile(QStringLiteral("C:\\no such folder\\x.rdp"), s));
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("kept"));
}

TEST(RdpReading, AutoValuesFillUnsetSettings)
{
    MemorySettings s;
    s.registerKey(QStringLiteral("audiomode"), RdpFlags::TypeInteger, 0, QString(), QStringLiteral("2"));
    loaded(s, QStringLiteral("full address:s:a\r\n"));
    EXPECT_EQ(s.text(QStringLiteral("audiomode")), QStringLiteral("2"));
    EXPECT_EQ(s.flags(QStringLiteral("audiomode")), RdpFlags::Auto);
}

TEST(RdpAddressExchange, BothAddressesAreExchangedAndWrittenBackAsRead)
{
    MemorySettings s;
    loaded(s, QStringLiteral("full address:s:A\r\nalternate full address:s:B\r\n"));
    EXPECT_TRUE(s.exchangedAddresses());
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("B"));
    EXPECT_EQ(s.text(QStringLiteral("alternate full address")), QStringLiteral("A"));
    EXPECT_EQ(rdpFileText(s), QStringLiteral("full address:s:A\r\nalternate full address:s:B\r\n"));
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("B"));

    // A second file in the same item set, without a save in between, is exchanged as well.
    readRdpText(QStringLiteral("full address:s:C\r\nalternate full address:s:D\r\n"), s);
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("D"));
    EXPECT_EQ(rdpFileText(s), QStringLiteral("full address:s:C\r\nalternate full address:s:D\r\n"));
}

// A value covered by the signature stays where the file put it: the exchange goes through
// setValue, which leaves frozen values alone, so a signed "full address" is the address connected
// to, and a file covering both addresses is written back as signed.
TEST(RdpAddressExchange, SignedAddressesStayAsSigned)
{
    const struct {
        const char* scope; // null: unsigned
        const char* connect;
        const char* alternate;
    } cases[] = {
        {"Full Address,Alternate Full Address", "A", "B"},
        {"Full Address", "A", "A"},
        {"Alternate Full Address", "B", "B"},
        {nullptr, "B", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope ? c.scope : "(unsigned)");
        QString text = QStringLiteral("full address:s:A\r\nalternate full address:s:B\r\n");
        if (c.scope)
            text += QStringLiteral("signscope:s:%1\r\nsignature:s:AAAA\r\n").arg(QLatin1String(c.scope));
        MemorySettings s;
        loaded(s, text);
        EXPECT_EQ(s.text(QStringLiteral("full address")), QLatin1String(c.connect));
        EXPECT_EQ(s.text(QStringLiteral("alternate full address")), QLatin1String(c.alternate));
        const QStringList lines = rdpFileText(s).split(QStringLiteral("\r\n"));
        EXPECT_EQ(s.text(QStringLiteral("full address")), QLatin1String(c.connect)) << "connect view after a save";
        if (!c.scope || QLatin1String(c.scope).contains(QLatin1String("Alternate"))) {
            EXPECT_TRUE(lines.contains(QStringLiteral("alternate full address:s:B")));
        }
        if (!c.scope || QLatin1String(c.scope).startsWith(QLatin1String("Full"))) {
            EXPECT_TRUE(lines.contains(QStringLiteral("full address:s:A")));
        }
    }
}

TEST(RdpAddressExchange, AlternateAddressEnteredLater)
{
    MemorySettings s;
    loaded(s, QStringLiteral("full address:s:F\r\n"));
    EXPECT_TRUE(s.exchangedAddresses());
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("F"));
    s.setValue(QStringLiteral("alternate full address"), 1, QStringLiteral("A"), false, 0);
    EXPECT_EQ(rdpFileText(s), QStringLiteral("full address:s:A\r\nalternate full address:s:F\r\n"));
    EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("F"));
    EXPECT_EQ(s.text(QStringLiteral("alternate full address")), QStringLiteral("A"));
}

// An alternate address kept without a full address is connected to and goes back under its own
// key: written as "full address" it would change the file and break a signature covering it.
TEST(RdpAddressExchange, AlternateAddressKeptAloneIsWrittenBackAsRead)
{
    const QString files[] = {
        QStringLiteral("alternate full address:s:B\r\n"),
        QStringLiteral("alternate full address:s:B\r\nsignscope:s:Alternate Full Address\r\nsignature:s:AAAA\r\n"),
    };
    for (const QString& file : files) {
        MemorySettings s;
        loaded(s, file);
        EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("B")) << file.toStdString();
        EXPECT_EQ(s.flags(QStringLiteral("alternate full address")), -1) << file.toStdString();
        EXPECT_EQ(rdpFileText(s), file) << file.toStdString();
        EXPECT_EQ(s.text(QStringLiteral("full address")), QStringLiteral("B")) << "connect view again";
        EXPECT_EQ(rdpFileText(s), file) << "a second save";
        // The address changed in connect view is still the file's alternate address (a covered
        // one stays as signed).
        s.setValue(QStringLiteral("full address"), RdpFlags::TypeString, QStringLiteral("C"), false, 0);
        const QStringList lines = rdpFileText(s).split(QStringLiteral("\r\n"));
        const QString expected = s.signature().isEmpty() ? QStringLiteral("C") : QStringLiteral("B");
        EXPECT_EQ(lines.first(), QStringLiteral("alternate full address:s:") + expected) << file.toStdString();
        EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^full address:"))).isEmpty()) << file.toStdString();
    }
    // The next file read has both addresses: nothing of the earlier one is left.
    MemorySettings s;
    loaded(s, files[0]);
    readRdpText(QStringLiteral("full address:s:F\r\n"), s);
    EXPECT_EQ(rdpFileText(s), QStringLiteral("full address:s:F\r\n"));
}

TEST(RdpWriting, Filters)
{
    MemorySettings s;
    s.registerKey(QStringLiteral("password 51"), RdpFlags::TypeString, RdpFlags::NoSave);
    loaded(s, QStringLiteral("desktopwidth:i:1024\r\n"));
    // Read from a file: written even when it equals the default.
    EXPECT_EQ(rdpFileText(s), QStringLiteral("desktopwidth:i:1024\r\n"));
    // Set by a dialog to the default: not written.
    readRdpText(QString(), s);
    s.setValue(QStringLiteral("desktopwidth"), 2, QStringLiteral("1024"), true, 0);
    s.setValue(QStringLiteral("password 51"), 1, QStringLiteral("secret"), true, 0);
    s.setValue(QStringLiteral("_not registered_"), 1, QStringLiteral("x"), true, 0);
    s.setValue(QStringLiteral("gatewayhostname"), 1, QString(), true, 0); // empty equals no default
    EXPECT_EQ(rdpFileText(s), QString());
    // A line end inside a value would become a line of its own.
    s.setValue(QStringLiteral("remoteapplicationcmdline"), 1,
               QStringLiteral("/a\r\nremoteapplicationprogram:s:evil.exe"), true, 0);
    EXPECT_EQ(rdpFileText(s), QStringLiteral("remoteapplicationcmdline:s:/a\r\n"));
}

TEST(RdpWriting, SignedFileKeepsUnsignedSignableSettingsOut)
{
    MemorySettings s;
    loaded(s, QStringLiteral("full address:s:srv\r\nsignscope:s:Full Address\r\nsignature:s:AAAA\r\n"));
    s.setValue(QStringLiteral("gatewayhostname"), 1, QStringLiteral("gw"), true, 0);   // signable
    s.setValue(QStringLiteral("screen mode id"), 2, QStringLiteral("2"), true, 0);     // not signable
    EXPECT_EQ(rdpFileText(s), QStringLiteral("full address:s:srv\r\nsignscope:s:Full Address\r\n"
                                             "signature:s:AAAA\r\nscreen mode id:i:2\r\n"));
}

// The signature lines count in any spelling of their keys, and a save keeps them: written without
// them, the file would lose its signature while the uncovered signable settings stay left out.
TEST(RdpWriting, SignatureLinesInAnotherSpellingAreKept)
{
    const QString kept = QStringLiteral("full address:s:srv\r\nsignscope:s:Full Address\r\nsignature:s:");
    const struct {
        const char* lines; // after the full address line
        const char* signature;
    } cases[] = {
        {"SignScope:s:Full Address\r\nSIGNATURE:s:AAAA\r\n", "AAAA"},
        {"signscope:S:Full Address\r\nsignature:S:AAAA\r\n", "AAAA"},
        // A repeated signature line replaces the earlier one in both places.
        {"signscope:s:Full Address\r\nsignature:s:AAAA\r\nSignature:s:BBBB\r\n", "BBBB"},
        // Under another letter a signature line sets no signature, so it is not kept either.
        {"signscope:s:Full Address\r\nsignature:s:AAAA\r\nsignature:i:7\r\nSIGNSCOPE:i:1\r\n", "AAAA"},
    };
    for (const auto& c : cases) {
        MemorySettings s;
        loaded(s, QStringLiteral("full address:s:srv\r\n") + QLatin1String(c.lines));
        EXPECT_EQ(s.signature(), QLatin1String(c.signature)) << c.lines;
        EXPECT_EQ(rdpFileText(s), kept + QLatin1String(c.signature) + QStringLiteral("\r\n")) << c.lines;
    }
}

TEST(RdpWriting, ReplacesTheFileOnlyWhenComplete)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.rdp"));
    MemorySettings s;
    loaded(s, QStringLiteral("full address:s:srv\r\n"));
    ASSERT_TRUE(writeBytes(path, QByteArray("old content\r\n")));

    // A file that cannot be replaced stays as it was.
    ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                   FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(writeRdpFile(path, s));
    SetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                       FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readBytes(path), QByteArray("old content\r\n"));
    EXPECT_FALSE(writeRdpFile(dir.filePath(QStringLiteral("no folder/a.rdp")), s));

    // A complete write replaces it, and leaves nothing else behind.
    EXPECT_TRUE(writeRdpFile(path, s));
    EXPECT_EQ(readBytes(path), QByteArray("full address:s:srv\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.rdp")});
}

TEST(RdpTextCodec, AnsiWhenEverythingFitsElseUtf16)
{
    RdpEncoding used = RdpEncoding::Utf8;
    EXPECT_EQ(encodeRdpText(kNarrow, &used, kCp1252), cp1252(kNarrow));
    EXPECT_EQ(used, RdpEncoding::Ansi);
    EXPECT_EQ(encodeRdpText(kWide, &used, kCp1252), utf16FileBytes(kWide, false));
    EXPECT_EQ(used, RdpEncoding::Utf16LE);
    // Text whose ANSI bytes would look like a mark is written as UTF-16 too.
    encodeRdpText(QString::fromLatin1("\xFF\xFE" "a"), &used, kCp1252);
    EXPECT_EQ(used, RdpEncoding::Utf16LE);
    EXPECT_EQ(encodeRdpText(QString(), &used, kCp1252), QByteArray());
    EXPECT_EQ(used, RdpEncoding::Ansi);
}

} // namespace
