// The jump-list updates read the connection settings model itself: its values, its file name, the
// default connection file and the connection manager path of the application settings. Own
// prefix: writes the client's application settings and the recent folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "RecordingShell.h"
#include "UtilTestSupport.h"
#include "app/util/JumpListApp.h"
#include "app/util/JumpListItems.h"
#include "app/util/TextFunctions.h"

namespace {

class JumpListItems : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::setOrganizationName("Quillmoor");
        QCoreApplication::setApplicationName("VEK-TSC");
        setAppUserModelId(kClientAppUserModelId);
        QDir(recentFolderPath()).removeRecursively();
    }
    void TearDown() override { QDir(recentFolderPath()).removeRecursively(); }
    RecordingShell shell;
};

TEST_F(JumpListItems, StartUpListTakesTheConnectionManagerSetting) {
    AppSettings::instance()->setValue("VEKConnectionManager", "C:\\VEK\\cm.exe");
    initJumpLists();
    ASSERT_EQ(shell.tasks.size(), 2);
    EXPECT_EQ(shell.tasks[0].path, QString("C:\\VEK\\cm.exe"));
    AppSettings::instance()->remove("VEKConnectionManager");
    initJumpLists();
    EXPECT_EQ(shell.tasks.size(), 1);
}

TEST_F(JumpListItems, RemoteAppSettingsMakeARecentCopy) {
    QTemporaryDir dir;
    const QString file = QDir::toNativeSeparators(dir.filePath("app.rdp"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("full address:s:10.0.0.1:3390\n");
    }
    GovaConfig::Items items;
    items.setFileName(file);
    items.setValue("_connection type", 2, "1");
    items.setValue("remoteapplicationprogram", 1, "calc.exe");
    items.setValue("full address", 1, "10.0.0.1:3390");
    items.setValue("VEKSeamlessMode", 2, "1");

    // Outside the recent folder and not the default file: a file item.
    EXPECT_TRUE(UpdateJumpList(&items));
    EXPECT_EQ(shell.files, QStringList{file});

    // The default connection file of the settings model is copied as a RemoteApp item.
    const QString defaultFile = GovaConfig::defaultRdpFilePath();
    QDir().mkpath(QFileInfo(defaultFile).absolutePath());
    QFile::remove(defaultFile);
    ASSERT_TRUE(QFile::copy(file, defaultFile));
    items.setFileName(defaultFile);
    EXPECT_TRUE(UpdateJumpList(&items));
    ASSERT_EQ(shell.links.size(), 1);
    EXPECT_EQ(shell.links[0].title, QString("calc.exe(10.0.0.1:3390)"));
    EXPECT_EQ(shell.links[0].description, QString("TS RemoteApp connection."));
    EXPECT_TRUE(QFile::exists(joinPath(recentFolderPath(), "calc.exe(10.0.0.1_3390).rdp")));
    QFile::remove(defaultFile);
    EXPECT_FALSE(UpdateJumpList(static_cast<const GovaConfig::Items*>(nullptr)));
}

// A session started from the dialog runs from a temporary copy of the user's file, removed when
// the run ends: every item names the user's file, and a recent RemoteApp copy is made from the
// values the session ran with.
TEST_F(JumpListItems, ItemsNameTheUsersFileNotTheTemporaryCopy) {
    QTemporaryDir dir;
    const QString user = QDir::toNativeSeparators(dir.filePath("mine.rdp"));
    const QString temporary = QDir::toNativeSeparators(dir.filePath("123456.rdp"));
    for (const QString& path : {user, temporary}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(path == user ? "full address:s:old.example\n" : "full address:s:edited.example\n");
    }
    GovaConfig::Items items;
    items.setFileName(temporary);
    items.setValue("full address", 1, "edited.example");

    UpdateSessionJumpList(reinterpret_cast<HWND>(0x10), &items, false, user);
    EXPECT_EQ(shell.files, QStringList{user});
    UpdateSessionJumpList(reinterpret_cast<HWND>(0x10), &items, true, user);
    ASSERT_EQ(shell.links.size(), 1);
    EXPECT_EQ(shell.links[0].arguments, QString("/groupwithcm \"%1\"").arg(user));

    // The user's file is the default file, which a run with only a server never wrote.
    const QString defaultFile = GovaConfig::defaultRdpFilePath();
    QFile::remove(defaultFile);
    items.setValue("_connection type", 2, "1");
    items.setValue("remoteapplicationprogram", 1, "calc.exe");
    EXPECT_TRUE(UpdateJumpList(&items, defaultFile));
    ASSERT_EQ(shell.links.size(), 2);
    const QString recentCopy = joinPath(recentFolderPath(), "calc.exe(edited.example).rdp");
    EXPECT_EQ(shell.links[1].arguments, "\"" + recentCopy + "\" /recent");
    QFile copy(recentCopy);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("full address:s:edited.example\n"));
    EXPECT_FALSE(QFile::exists(defaultFile));
}

// The item names the file in the system's form, whatever form the settings hold it in (a name
// the connection manager or a file chooser gave with '/').
TEST_F(JumpListItems, ConnectionManagerItemFromTheModel) {
    struct Row {
        const char* file;
        const char* argument;
    };
    const Row rows[] = {
        {"C:\\x\\Connections\\a.rdp", "/groupwithcm \"C:\\x\\Connections\\a.rdp\""},
        {"//server/share/Connections/a.rdp", "/groupwithcm \"\\\\server\\share\\Connections\\a.rdp\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        shell.links.clear();
        GovaConfig::Items items;
        items.setFileName(r.file);
        items.setValue("full address", 1, "ts.example");
        EXPECT_TRUE(UpdateConnectionManagerJumpList(reinterpret_cast<HWND>(0x10), &items));
        ASSERT_EQ(shell.links.size(), 1);
        EXPECT_EQ(shell.links[0].title, QString("ts.example"));
        EXPECT_EQ(shell.links[0].arguments, QString(r.argument));
    }
}

} // namespace
