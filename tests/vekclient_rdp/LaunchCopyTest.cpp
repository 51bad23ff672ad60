// The copy the plug-in launches from: written by the client after its signature check, read by
// the plug-in's reader (VekVerify) later. Whatever the user's file held, and whatever becomes of it
// after the check, the plug-in takes from the copy exactly the launch the client read.
#include <gtest/gtest.h>

#include <verify/VekVerify.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "Fixtures.h"
#include "PluginReads.h"
#include "app/rdp/LaunchCopy.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/util/TemporaryConnectionFile.h"
#include "Utf16FileBytes.h"

namespace {

QString stored(const GovaConfig::Items& s, const char* key)
{
    const QString text = s.value(QLatin1String(key), true);
    return GovaConfig::isNotSet(text) ? QString() : text;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QString kEvilLine = QStringLiteral("\nremoteapplicationprogram:s:C:\\evil.exe\r\n");

// A validly signed file re-encoded big-endian, with bytes after it that read, little-endian, as
// one more program line: the client reads the signed file and verifies it, a little-endian reader
// finds the appended program.
QByteArray bigEndianWithAppendedProgram()
{
    const QString text = fixtureLines("signed_noattr.rdp").join(QLatin1String("\r\n")) + QLatin1String("\r\n");
    return utf16FileBytes(text, true) + utf16FileBytes(kEvilLine, false).mid(2);
}

class LaunchCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(settings.loadRegistry(QStringLiteral("extrasettings.dat")));
    }
    void TearDown() override
    {
        for (const QString& path : written)
            QFile::remove(path);
    }
    // The client as it runs: the file read from disk, its signature, then the copy.
    QString load(const QByteArray& bytes, bool* verified)
    {
        const QString path = dir.filePath(QStringLiteral("user.rdp"));
        EXPECT_TRUE(writeAll(path, bytes));
        EXPECT_TRUE(settings.loadRdpFile(path));
        *verified = settings.verifySignature();
        const QString copy = writeLaunchCopy(settings);
        if (!copy.isEmpty())
            written.append(copy);
        return copy;
    }

    QTemporaryDir dir;
    GovaConfig::Items settings;
    QStringList written;
};

TEST_F(LaunchCopy, ThePlugInTakesFromTheCopyTheLaunchTheClientVerified)
{
    const QString signedText = fixtureLines("signed_noattr.rdp").join(QLatin1String("\r\n")) + QLatin1String("\r\n");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"little-endian as signed", utf16FileBytes(signedText, false)},
        {"big-endian with a program appended little-endian", bigEndianWithAppendedProgram()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool verified = false;
        const QString copy = load(c.bytes, &verified);
        EXPECT_TRUE(verified);
        ASSERT_FALSE(copy.isEmpty());
        const PluginLaunch plugin = pluginReads(readAll(copy));
        EXPECT_EQ(plugin.program, QStringLiteral("C:\\Program Files\\App\\app.exe"));
        EXPECT_EQ(plugin.program, stored(settings, "remoteapplicationprogram"));
        EXPECT_EQ(plugin.arguments, stored(settings, "remoteapplicationcmdline"));
        EXPECT_EQ(plugin.directory, stored(settings, "shell working directory"));
        EXPECT_FALSE(readAll(copy).contains("evil"));
    }
}

TEST_F(LaunchCopy, AFileReplacedAfterTheCheckLeavesTheCopyAsVerified)
{
    bool verified = false;
    const QString copy = load(fixtureBytes("signed_noattr.rdp"), &verified);
    ASSERT_TRUE(verified);
    const QByteArray before = readAll(copy);
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("user.rdp")),
                         QByteArray("full address:s:srv.example.test\r\nremoteapplicationprogram:s:C:\\evil.exe\r\n")));
    EXPECT_EQ(readAll(copy), before);
    EXPECT_EQ(pluginReads(readAll(copy)).program, QStringLiteral("C:\\Program Files\\App\\app.exe"));
}

TEST_F(LaunchCopy, CopiesLieInTheTemporaryFolderUnderNamesNobodyCanGuess)
{
    QSet<QString> names;
    for (int i = 0; i < 50; ++i) {
        const QString path = temporaryConnectionPath();
        EXPECT_TRUE(isTemporaryConnectionPath(path)) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).absolutePath().compare(QFileInfo(QDir::tempPath() + QStringLiteral("/x")).absolutePath(),
                                                            Qt::CaseInsensitive) == 0)
            << path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        names.insert(QFileInfo(path).fileName());
    }
    EXPECT_EQ(names.size(), 50);

    // Only such copies are ever removed on another client's behalf.
    const QString temp = QDir::toNativeSeparators(QDir::tempPath());
    for (const QString& other : {dir.filePath(QStringLiteral("0123456789abcdef0123456789abcdef.rdp")),
                                 temp + QStringLiteral("\\app.rdp"), temp + QStringLiteral("\\123456.rdp"),
                                 temp + QStringLiteral("\\0123456789abcdef0123456789abcdef.exe"),
                                 temp + QStringLiteral("\\sub\\0123456789abcdef0123456789abcdef.rdp"),
                                 QStringLiteral("C:\\evil.exe")})
        EXPECT_FALSE(isTemporaryConnectionPath(other)) << other.toStdString();
}

} // namespace
