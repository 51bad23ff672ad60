// A client that hands its launch to the serving client passes the path of the copy it wrote after
// its checks, and exits. The serving client owns that copy from then on: it stays while its record
// waits in the ring, and goes once the plug-in has read it, or when the session ends.
#include "session/window/SessionServices.h"

#include <libcommon/LaunchRequestRing.h>
#include <libcommon/SharedMemory.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// A copy as the joining client names it: the temporary folder, 32 hexadecimal digits, ".rdp".
QString joinersCopy()
{
    return QDir::toNativeSeparators(QDir::tempPath()) + QLatin1Char('\\') +
           QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".rdp");
}

bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("full address:s:x\r\n") > 0;
}

void readOne(SharedMemory& ring)
{
    uint32_t size = 0;
    ASSERT_NE(ring.PeekRecord(&size), nullptr);
    ring.Advance();
}

TEST(HandedOverCopies, StayUntilThePlugInReadThemAndGoWithTheSession)
{
    SharedMemory ring;
    ASSERT_TRUE(ring.Open(String(QStringLiteral("vek-copies-%1").arg(GetCurrentProcessId()).toLatin1().constData()),
                          kLaunchRequestRingIndex));
    SessionServices services = SessionServices::system();
    services.useLaunchRing(&ring, [&ring] { ring.Close(); });

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString users = QDir::toNativeSeparators(dir.filePath(QStringLiteral("0123456789abcdef0123456789abcdef.rdp")));
    const QString read = joinersCopy(), waiting = joinersCopy();
    for (const QString& path : {users, read, waiting})
        ASSERT_TRUE(touch(path)) << path.toStdString();

    ASSERT_TRUE(services.notifyClientPlugin(read));
    ASSERT_TRUE(services.notifyClientPlugin(users));
    services.sweepLaunchCopies();
    EXPECT_TRUE(QFile::exists(read)) << "its record still waits in the ring";
    readOne(ring);
    readOne(ring);
    services.sweepLaunchCopies();
    EXPECT_FALSE(QFile::exists(read)) << "read by the plug-in";
    EXPECT_TRUE(QFile::exists(users)) << "a file of the user's is never removed";

    ASSERT_TRUE(services.notifyClientPlugin(waiting));
    services.closePluginSharedMemory();
    EXPECT_FALSE(QFile::exists(waiting)) << "the session that would have read it is over";
    EXPECT_TRUE(QFile::exists(users));
    QFile::remove(read);
    QFile::remove(waiting);
}

} // namespace
