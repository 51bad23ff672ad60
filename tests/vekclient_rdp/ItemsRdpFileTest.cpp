// The item set's own file operations with the shipped description file: a signed file read,
// checked, frozen, exchanged, written back still signed; loading again frees the signer chain.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"

namespace {

class ItemsRdpFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The description file gives the item set its known keys. The signed fixture is copied
        // into the temporary folder so that tests may rewrite it freely.
        ASSERT_TRUE(items.loadRegistry(QStringLiteral("extrasettings.dat")));
        signedPath = write(QStringLiteral("signed.rdp"), fixtureBytes("signed_noattr.rdp"));
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; a failed write still records a failure.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }

    QString readText(const QString& path)
    {
        QFile f(path);
        // An unreadable file gives an empty string, which the callers' checks then fail on.
        return f.open(QIODevice::ReadOnly) ? decodeRdpBytes(f.readAll()).text : QString();
    }

    QTemporaryDir dir;
    GovaConfig::Items items;
    QString signedPath;
};

TEST_F(ItemsRdpFile, SignedFileIsCheckedFrozenAndConnectsToTheSignedAddress)
{
    items.setFileName(signedPath);
    ASSERT_TRUE(items.load());
    EXPECT_TRUE(items.hasSignature());
    EXPECT_TRUE(items.exchangedAddresses());
    // The fixture signs seven lines. signedText is those lines joined with CRLF, followed by the
    // signscope line, each ending in CRLF.
    EXPECT_EQ(items.signedLines().size(), 7);
    EXPECT_EQ(items.signedText(), items.signedLines().join(QLatin1String("\r\n")) + QLatin1String("\r\n") +
                                      QLatin1String("signscope:s:") + items.signscope() + QLatin1String("\r\n"));
    ASSERT_TRUE(items.verifySignature());
    EXPECT_NE(items.signerChain(), nullptr);

    EXPECT_EQ(items.value(QStringLiteral("full address")), QStringLiteral("srv.example.test:3390"));
    EXPECT_EQ(items.value(QStringLiteral("alternate full address")), QStringLiteral("alt.example.test"));
    // setValue reports success, yet the signed address keeps its value: a verified file's signed
    // settings stay frozen.
    EXPECT_TRUE(items.setValue(QStringLiteral("full address"), 1, QStringLiteral("elsewhere")));
    EXPECT_EQ(items.value(QStringLiteral("full address")), QStringLiteral("srv.example.test:3390"));

    // Handed to the control, then freed; loading again frees a chain still held.
    items.freeSignerChain();
    EXPECT_EQ(items.signerChain(), nullptr);
    // Verifying again makes a chain once more, which the following load must free.
    ASSERT_TRUE(items.verifySignature());
    ASSERT_TRUE(items.loadRdpFile(signedPath));
    // loadRdpFile freed the chain that verifySignature had just made.
    EXPECT_EQ(items.signerChain(), nullptr);
}

TEST_F(ItemsRdpFile, SignedFileWrittenBackStillVerifies)
{
    ASSERT_TRUE(items.loadRdpFile(signedPath));
    items.setValue(QStringLiteral("drivestoredirect"), 1, QStringLiteral("*"));  // signable: left out
    items.setValue(QStringLiteral("desktopheight"), 2, QStringLiteral("700"));   // not signable: written
    const QString out = dir.filePath(QStringLiteral("out.rdp"));
    items.setFileName(out);
    ASSERT_TRUE(items.save());
    const QString text = readText(out);
    const QStringList lines = splitRdpLines(text);
    EXPECT_TRUE(text.endsWith(QLatin1String("\r\n")));
    EXPECT_TRUE(lines.contains(QStringLiteral("full address:s:srv.example.test:3390")));
    EXPECT_TRUE(lines.contains(QStringLiteral("alternate full address:s:alt.example.test")));
    EXPECT_TRUE(lines.contains(QStringLiteral("desktopheight:i:700")));
    EXPECT_FALSE(text.contains(QStringLiteral("drivestoredirect")));
    // Saving leaves exactly one non-empty signature line, and the reload below verifies it.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^signature:s:."))).size(), 1);
    // Memory stays in connect view.
    EXPECT_EQ(items.value(QStringLiteral("full address")), QStringLiteral("srv.example.test:3390"));

    // A fresh item set reads the saved file, so the check does not lean on state kept in items.
    GovaConfig::Items again;
    ASSERT_TRUE(again.loadRegistry(QStringLiteral("extrasettings.dat")));
    ASSERT_TRUE(again.loadRdpFile(out));
    EXPECT_TRUE(again.verifySignature());
    EXPECT_EQ(again.value(QStringLiteral("desktopheight")), QStringLiteral("700"));
}

TEST_F(ItemsRdpFile, FailuresChangeNothing)
{
    const QString path = write(QStringLiteral("plain.rdp"), QByteArray("full address:s:kept\r\n"));
    ASSERT_TRUE(items.loadRdpFile(path));
    // A missing file fails without touching the value loaded before, and so does saving into a
    // folder that does not exist.
    EXPECT_FALSE(items.loadRdpFile(dir.filePath(QStringLiteral("missing.rdp"))));
    EXPECT_EQ(items.value(QStringLiteral("full address")), QStringLiteral("kept"));
    EXPECT_FALSE(items.saveRdpFile(dir.filePath(QStringLiteral("no folder/x.rdp"))));
    EXPECT_EQ(items.value(QStringLiteral("full address")), QStringLiteral("kept"));
}

TEST_F(ItemsRdpFile, TextOutsideTheCodePageIsWrittenAsUtf16)
{
    const QString program = QStringLiteral("C:\\") + QChar(0x4E2D) + QStringLiteral(".exe");
    // Built by hand: the FF FE mark, then each character's low byte before its high byte, so
    // U+4E2D is written as 2D 4E.
    QByteArray bytes("\xFF\xFE", 2);
    const QString text = QStringLiteral("remoteapplicationprogram:s:") + program + QStringLiteral("\r\n");
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    const QString path = write(QStringLiteral("wide.rdp"), bytes);
    ASSERT_TRUE(items.loadRdpFile(path));
    EXPECT_EQ(items.value(QStringLiteral("remoteapplicationprogram")), program);
    // Saved over the same path; the character outside the code page keeps the file in UTF-16LE.
    ASSERT_TRUE(items.saveRdpFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // UTF-16LE with its mark; the program's line as it was (auto values may follow it).
    const QByteArray written = f.readAll();
    EXPECT_EQ(decodeRdpBytes(written).encoding, RdpEncoding::Utf16LE);
    EXPECT_TRUE(splitRdpLines(decodeRdpBytes(written).text).contains(text.trimmed()));
}

} // namespace
