// Jump-list decisions through a recording shell, and the recent copies of RemoteApp connections
// on the real file system of the test prefix (own prefix: it writes the user's application data).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include "RecordingShell.h"
#include "UtilTestSupport.h"
#include "app/util/JumpListApp.h"
#include "app/util/JumpListUpdate.h"
#include "app/util/TextFunctions.h"

namespace {

// Settings answered from a map. A key missing from values reads as kNotSetMarker, so a test
// removes a key to make it unset. defaultFile decides whether file counts as the default
// connection file.
class MapSettings : public JumpListSettings {
public:
    QMap<QString, QString> values;
    QString file;
    // Compared with file to tell the default connection file; DefaultFileDesktopConnectionIsALink
    // expects the comparison to ignore case.
    QString defaultFile = "C:\\users\\nobody\\Documents\\VEKDefault.rdp";

    QString value(const QString& key) const override { return values.value(key, kNotSetMarker); }
    QString fileName() const override { return file; }
    QString defaultFilePath() const override { return defaultFile; }
};

// Turns '/' into '\\' so expected paths have the same form as the paths the jump-list code passes
// to the shell.
QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Gives the owner write permission on every file below folder, hidden and system ones included, so
// removeRecursively can also delete the read-only copy left by ReadOnlyExistingCopyFailsCleanly.
void makeWritable(const QString& folder) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner);
}

// Runs before and after each fixture test, so recentFiles sees only what that test made.
void clearRecentFolder() {
    makeWritable(recentFolderPath());
    QDir(recentFolderPath()).removeRecursively();
}

// File names only, sorted by name, with no subfolders; a missing folder gives an empty list.
QStringList recentFiles() {
    return QDir(recentFolderPath()).entryList(QDir::Files, QDir::Name);
}

// Creates missing parent folders first and truncates old content; true only when the file opened
// and every byte was written.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A file that cannot be opened reads as the text <unreadable>, not as empty, so a comparison with
// expected content fails visibly.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A RemoteApp connection file outside the recent folder.
struct RemoteAppConnection {
    // Owns the folder of the connection file and deletes it with the object, so each loop row in a
    // test gets a fresh folder.
    QTemporaryDir dir;
    MapSettings settings;
    RemoteAppConnection() {
        settings.file = native(dir.filePath("calc.rdp"));
        settings.values["_connection type"] = "1";
        settings.values["remoteapplicationprogram"] = "C:\\Windows\\System32\\calc.exe";
        settings.values["full address"] = "10.0.0.1:3390";
        settings.values["VEKSeamlessMode"] = "2";
        // The file must exist on disk because the recent copy takes its bytes; several tests
        // compare the copy with it.
        writeFile(settings.file, "full address:s:10.0.0.1:3390\n");
    }
};

// Sets the client identifier so JumpListApp can be enabled, and empties the recent folder around
// each test.
class JumpLists : public ::testing::Test {
protected:
    void SetUp() override {
        setAppUserModelId(kClientAppUserModelId);
        clearRecentFolder();
    }
    void TearDown() override { clearRecentFolder(); }
    RecordingShell shell;
};

// This test runs first in the program: the process-wide identifier is still empty.
TEST(JumpListApp, EmptyIdentifierKeepsEverythingAway) {
    // While this object lives every shell call lands in it, so calls shows any call that got
    // through.
    RecordingShell shell;
    ASSERT_TRUE(appUserModelId().isEmpty());
    EXPECT_FALSE(JumpListApp::instance().isEnabled());
    // A fresh JumpListApp refreshed without an identifier stays disabled, and each of its
    // operations answers false without reaching the shell.
    JumpListApp app;
    app.refresh();
    EXPECT_FALSE(app.isEnabled());
    EXPECT_FALSE(app.clearRecent());
    EXPECT_FALSE(app.addRecentFile("C:\\x.rdp"));
    EXPECT_FALSE(app.addRecentLink(ShellLink()));
    EXPECT_FALSE(app.beginList().isBegun());
    MapSettings settings;
    settings.file = "C:\\x.rdp";
    EXPECT_FALSE(UpdateJumpList(&settings));
    LogRecorder log;
    initJumpLists("C:\\cm.exe");
    EXPECT_TRUE(log.contains("Could not initialize JumpLists")) << log.text().toStdString();
    // Nothing above, the start-up lists included, reached the shell.
    EXPECT_TRUE(shell.calls.isEmpty()) << shell.calls.join(",").toStdString();
}

TEST(JumpListApp, EnabledOnlyWhenTheShellTakesTheIdentifier) {
    RecordingShell shell;
    setAppUserModelId(kClientAppUserModelId);
    // A failed setProcessAppId keeps the app disabled.
    shell.results["setProcessAppId"] = E_NOTIMPL;
    JumpListApp app;
    app.refresh();
    EXPECT_FALSE(app.isEnabled());
    shell.results.clear();
    // refresh asks the shell again only while the app is disabled, so three refreshes give exactly
    // two setProcessAppId calls.
    app.refresh(); // tried again while not enabled
    EXPECT_TRUE(app.isEnabled());
    EXPECT_EQ(app.identifier(), QString("Quillmoor.VEK.RDC.1"));
    app.refresh(); // enabled: not asked again
    EXPECT_EQ(shell.calls, (QStringList{"setProcessAppId", "setProcessAppId"}));
    EXPECT_TRUE(app.clearRecent());
    EXPECT_EQ(shell.appIds.last(), QString("Quillmoor.VEK.RDC.1"));
    // A failing shell result comes back as false.
    shell.results["clearRecent"] = E_NOTIMPL;
    EXPECT_FALSE(app.clearRecent());
}

TEST_F(JumpLists, StartUpListWithConnectionManager) {
    LogRecorder log;
    initJumpLists("C:\\Program Files\\VEK\\ConnectionManager.exe");
    // Calls before beginList are not checked; from beginList on, the order must be begin, known
    // category 2, tasks, commit.
    EXPECT_EQ(shell.calls.mid(shell.calls.indexOf("beginList")),
              (QStringList{"beginList", "appendKnownCategory:2", "addUserTasks", "commitList"}));
    ASSERT_EQ(shell.tasks.size(), 2);
    // The connection manager task comes first and uses its own executable as both path and icon,
    // with no arguments.
    const ShellLink& cm = shell.tasks[0];
    EXPECT_EQ(cm.title, QString("Start Connection Manager"));
    EXPECT_EQ(cm.path, QString("C:\\Program Files\\VEK\\ConnectionManager.exe"));
    EXPECT_EQ(cm.description, QString("VEK Connection Manager"));
    EXPECT_EQ(cm.iconLocation, cm.path);
    EXPECT_EQ(cm.iconIndex, 0);
    EXPECT_TRUE(cm.arguments.isNull());
    // The second task runs the client itself with /clearrecent.
    const ShellLink& clear = shell.tasks[1];
    EXPECT_EQ(clear.title, QString("Clear all recent"));
    EXPECT_EQ(clear.path, clientExecutablePath());
    EXPECT_TRUE(clear.path.endsWith(".exe", Qt::CaseInsensitive));
    EXPECT_EQ(clear.description, QString("Clears recent history"));
    EXPECT_EQ(clear.arguments, QString("/clearrecent"));
    EXPECT_EQ(clear.iconLocation, clientExecutablePath());
    EXPECT_FALSE(clear.isSeparator());
    // A start-up where every step succeeds logs nothing.
    EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
}

TEST_F(JumpLists, StartUpListWithoutConnectionManager) {
    // With no connection manager path, only the clear-recent task is added.
    initJumpLists(QString());
    ASSERT_EQ(shell.tasks.size(), 1);
    EXPECT_EQ(shell.tasks[0].arguments, QString("/clearrecent"));
}

// Wine has no destination list: each step logs and start-up goes on; nothing after the failed
// start reaches the shell.
TEST_F(JumpLists, StartUpListOnAShellWithoutDestinationLists) {
    // After beginList fails, no later step reaches the shell, but each one still logs its own
    // failure under the Shell/JumpLists category.
    shell.results["beginList"] = REGDB_E_CLASSNOTREG;
    LogRecorder log;
    initJumpLists("C:\\cm.exe");
    EXPECT_EQ(shell.calls.last(), QString("beginList"));
    EXPECT_TRUE(log.contains("Could not set category"));
    EXPECT_TRUE(log.contains("Could not set tasks"));
    EXPECT_TRUE(log.contains("Could not commit destination list"));
    EXPECT_TRUE(log.contains("\"Shell/JumpLists\")")) << log.text().toStdString();

    shell.results.clear();
    // A failure after a successful beginList logs that one step, and the list is still committed.
    shell.results["appendKnownCategory"] = E_NOTIMPL;
    log.clear();
    initJumpLists("C:\\cm.exe");
    EXPECT_EQ(log.lines().size(), 1) << log.text().toStdString();
    EXPECT_EQ(shell.calls.last(), QString("commitList"));
}

// A file that is not the default and lies outside the recent folder is added as a file, with no
// link and no copy. A failing addRecentFile and a null settings pointer both give false.
TEST_F(JumpLists, FileOutsideRecentFolderIsAFileItem) {
    MapSettings settings;
    settings.file = "C:\\connections\\office.rdp";
    settings.values["_connection type"] = "1";
    EXPECT_TRUE(UpdateJumpList(&settings));
    EXPECT_EQ(shell.files, QStringList{"C:\\connections\\office.rdp"});
    EXPECT_TRUE(shell.links.isEmpty());
    EXPECT_TRUE(recentFiles().isEmpty());
    shell.results["addRecentFile"] = E_NOTIMPL;
    EXPECT_FALSE(UpdateJumpList(&settings));
    EXPECT_FALSE(UpdateJumpList(nullptr));
}

TEST_F(JumpLists, DefaultFileDesktopConnectionIsALink) {
    MapSettings settings;
    settings.file = "c:\\USERS\\nobody\\documents\\vekdefault.RDP"; // the default, other case
    // Type 0 is a desktop connection. The link runs the client with /v: and the server, and the
    // server gives the title.
    settings.values["_connection type"] = "0";
    settings.values["full address"] = "server.example:3390";
    EXPECT_TRUE(UpdateJumpList(&settings));
    ASSERT_EQ(shell.links.size(), 1);
    const ShellLink& link = shell.links[0];
    EXPECT_EQ(link.title, QString("server.example:3390"));
    EXPECT_EQ(link.description, QString("Connect to server.example:3390"));
    EXPECT_EQ(link.arguments, QString("/v:server.example:3390"));
    EXPECT_EQ(link.path, clientExecutablePath());
    EXPECT_EQ(link.iconLocation, clientExecutablePath());
    EXPECT_EQ(link.iconIndex, 0);
    EXPECT_TRUE(shell.files.isEmpty());
    // The item is added under the client's identifier.
    EXPECT_EQ(shell.appIds.last(), kClientAppUserModelId);
}

TEST_F(JumpLists, RemoteAppDefaultFileIsCopiedToRecent) {
    RemoteAppConnection c;
    // Making the connection file the default file turns this RemoteApp connection into a recent
    // copy instead of a file item.
    c.settings.defaultFile = c.settings.file;
    EXPECT_TRUE(UpdateJumpList(&c.settings));
    // The program's base name and the server give the name. ':' in the server becomes '_' in the
    // file name but stays in the title.
    const QString target = native(joinPath(recentFolderPath(), "calc.exe(10.0.0.1_3390).rdp"));
    EXPECT_EQ(recentFiles(), QStringList{"calc.exe(10.0.0.1_3390).rdp"});
    EXPECT_EQ(readFile(target), readFile(c.settings.file));
    ASSERT_EQ(shell.links.size(), 1);
    EXPECT_EQ(shell.links[0].title, QString("calc.exe(10.0.0.1:3390)"));
    EXPECT_EQ(shell.links[0].description, QString("VEK RemoteApp connection."));
    // The link opens the quoted copy with /recent.
    EXPECT_EQ(shell.links[0].arguments, "\"" + target + "\" /recent");
    // Copying leaves the source file in place.
    EXPECT_TRUE(QFileInfo::exists(c.settings.file));
}

TEST_F(JumpLists, CopyToRecentTitlesAndDescriptions) {
    // VEKSeamlessMode picks the description: 1 gives TS, 2 gives VEK, 0 or empty gives auto, and
    // an unset value gives unknown.
    struct Row {
        const char* mode; // null: not set
        const char* description;
    } rows[] = {{nullptr, "RemoteApp connection (unknown)"}, {"1", "TS RemoteApp connection."},
                {"2", "VEK RemoteApp connection."}, {"0", "RemoteApp connection (auto)."},
                {"", "RemoteApp connection (auto)."}};
    for (const Row& row : rows) {
        RemoteAppConnection c;
        if (row.mode)
            c.settings.values["VEKSeamlessMode"] = row.mode;
        else
            c.settings.values.remove("VEKSeamlessMode");
        JumpItemInfo info;
        // copyToRecent fills info without going through the shell, so each row checks only the
        // texts.
        ASSERT_TRUE(copyToRecent(c.settings, info));
        EXPECT_EQ(info.description, QString(row.description));
        EXPECT_EQ(info.title, QString("calc.exe(10.0.0.1:3390)"));
        EXPECT_TRUE(info.argument.startsWith('"') && info.argument.endsWith(".rdp\""))
            << info.argument.toStdString();
    }
    // Every forbidden character of the title becomes an underscore.
    clearRecentFolder();
    RemoteAppConnection c;
    // Surrounding quotes and the folder are dropped from the program, and '*', '?', '|', '<', '>'
    // and ':' become '_', giving a_b_.exe(host_x_y__1).rdp.
    c.settings.values["remoteapplicationprogram"] = "\"C:\\Apps\\a*b?.exe\"";
    c.settings.values["full address"] = "host|x<y>:1";
    JumpItemInfo info;
    ASSERT_TRUE(copyToRecent(c.settings, info));
    EXPECT_EQ(recentFiles(), QStringList{"a_b_.exe(host_x_y__1).rdp"});
}

// An existing read-only copy makes copyToRecent fail without overwriting it. UpdateJumpList then
// adds no link, and the source stays.
TEST_F(JumpLists, ReadOnlyExistingCopyFailsCleanly) {
    RemoteAppConnection c;
    c.settings.defaultFile = c.settings.file;
    const QString target = joinPath(recentFolderPath(), "calc.exe(10.0.0.1_3390).rdp");
    ASSERT_TRUE(writeFile(target, "old copy"));
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner));
    JumpItemInfo info;
    EXPECT_FALSE(copyToRecent(c.settings, info));
    EXPECT_FALSE(UpdateJumpList(&c.settings));
    EXPECT_TRUE(shell.links.isEmpty());
    EXPECT_EQ(readFile(target), QByteArray("old copy"));
    EXPECT_TRUE(QFileInfo::exists(c.settings.file));
}

// A writable copy with the same name is overwritten with the source content.
TEST_F(JumpLists, ExistingWritableCopyIsReplaced) {
    RemoteAppConnection c;
    const QString target = joinPath(recentFolderPath(), "calc.exe(10.0.0.1_3390).rdp");
    ASSERT_TRUE(writeFile(target, "old copy"));
    JumpItemInfo info;
    EXPECT_TRUE(copyToRecent(c.settings, info));
    EXPECT_EQ(readFile(target), readFile(c.settings.file));
}

// A source already inside the recent folder is linked as it is, under its own name, and no new
// copy is made.
TEST_F(JumpLists, FileInRecentFolderIsNotCopiedAgain) {
    RemoteAppConnection c;
    const QString inRecent = native(joinPath(recentFolderPath(), "older name.rdp"));
    ASSERT_TRUE(writeFile(inRecent, "recent item"));
    c.settings.file = inRecent;
    EXPECT_TRUE(UpdateJumpList(&c.settings));
    EXPECT_EQ(recentFiles(), QStringList{"older name.rdp"});
    ASSERT_EQ(shell.links.size(), 1);
    EXPECT_EQ(shell.links[0].arguments, "\"" + inRecent + "\" /recent");
}

// The recent copy started again through a path that differs only in case is the recent copy:
// it must neither be copied onto itself nor removed.
TEST_F(JumpLists, CaseOnlyDifferenceKeepsTheFile) {
    RemoteAppConnection c;
    const QString copy = native(joinPath(recentFolderPath(), "calc.exe(10.0.0.1_3390).rdp"));
    ASSERT_TRUE(writeFile(copy, "the recent copy"));
    // Upper-casing the whole path gives a different text for the same file.
    c.settings.file = copy.toUpper();
    EXPECT_TRUE(UpdateJumpList(&c.settings));
    EXPECT_EQ(recentFiles(), QStringList{"calc.exe(10.0.0.1_3390).rdp"});
    EXPECT_EQ(readFile(copy), QByteArray("the recent copy"));
    ASSERT_EQ(shell.links.size(), 1);
}

// The same through the folder's short name, which no text comparison recognises: the file
// system's own identity keeps the source.
TEST_F(JumpLists, ShortPathOfTheRecentCopyKeepsTheFile) {
    RemoteAppConnection c;
    const QString copy = native(joinPath(recentFolderPath(), "calc.exe(10.0.0.1_3390).rdp"));
    ASSERT_TRUE(writeFile(copy, "the recent copy"));
    wchar_t shortPath[MAX_PATH] = {};
    // GetShortPathNameW returns the length without the terminator. Where the system keeps no short
    // names, the result equals the long path and the check below stops the test.
    const DWORD n = GetShortPathNameW(reinterpret_cast<const wchar_t*>(copy.utf16()), shortPath,
                                      MAX_PATH);
    ASSERT_GT(n, 0u);
    c.settings.file = QString::fromWCharArray(shortPath, int(n));
    ASSERT_NE(c.settings.file.toLower(), copy.toLower()) << "no short name to test with";
    JumpItemInfo info;
    EXPECT_TRUE(copyToRecent(c.settings, info));
    EXPECT_EQ(readFile(copy), QByteArray("the recent copy"));
    EXPECT_EQ(recentFiles(), QStringList{"calc.exe(10.0.0.1_3390).rdp"});
}

TEST_F(JumpLists, ConnectionManagerItemTitledByServer) {
    QTemporaryDir base;
    // The file lies in a Connections folder, so its cached icon is looked for as IconCache/Office
    // Apps.ico beside that folder.
    const QString file = native(base.filePath("Connections/Office Apps.rdp"));
    MapSettings settings;
    settings.file = file;
    settings.values["full address"] = "ts.example";
    HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_TRUE(UpdateConnectionManagerJumpList(window, &settings));
    ASSERT_EQ(shell.links.size(), 1);
    const ShellLink& link = shell.links[0];
    EXPECT_EQ(link.title, QString("ts.example"));
    EXPECT_EQ(link.description, QString("Connect to ts.example"));
    EXPECT_EQ(link.arguments, "/groupwithcm \"" + file + "\"");
    EXPECT_EQ(link.iconLocation, clientExecutablePath()); // no cached icon yet
    // The link is added under the connection manager's identifier.
    EXPECT_EQ(shell.appIds.at(shell.calls.indexOf("addRecentLink")),
              kConnectionManagerAppUserModelId);
    // The window moves into the connection manager's group for the addition and then back to the
    // client's, in that order.
    ASSERT_EQ(shell.windowIds.size(), 2);
    EXPECT_EQ(shell.windowIds[0], qMakePair(window, kConnectionManagerAppUserModelId));
    EXPECT_EQ(shell.windowIds[1], qMakePair(window, kClientAppUserModelId));

    // With the program's name and the connection manager's cached icon.
    const QString icon = native(base.filePath("IconCache/Office Apps.ico"));
    ASSERT_TRUE(writeFile(icon, "icon"));
    // remoteapplicationname, when set, gives the title instead of the server.
    settings.values["remoteapplicationname"] = "Office";
    EXPECT_TRUE(UpdateConnectionManagerJumpList(window, &settings));
    EXPECT_EQ(shell.links.last().title, QString("Office"));
    EXPECT_EQ(shell.links.last().iconLocation, icon);
}

TEST_F(JumpLists, ConnectionManagerFailures) {
    MapSettings settings;
    settings.file = "C:\\Other\\x.rdp";
    settings.values["full address"] = "ts";
    HWND window = reinterpret_cast<HWND>(0x1234);
    // If the window cannot join the connection manager's group, nothing is added and no move back
    // is made.
    shell.results["setWindowAppId"] = E_NOTIMPL;
    EXPECT_FALSE(UpdateConnectionManagerJumpList(window, &settings));
    EXPECT_TRUE(shell.links.isEmpty());
    EXPECT_EQ(shell.windowIds.size(), 1);

    shell.results.clear();
    shell.windowIds.clear();
    shell.results["addRecentLink"] = E_NOTIMPL;
    EXPECT_FALSE(UpdateConnectionManagerJumpList(window, &settings));
    // The window goes back to the client's group even when the item could not be added.
    ASSERT_EQ(shell.windowIds.size(), 2);
    EXPECT_EQ(shell.windowIds[1].second, kClientAppUserModelId);
    // Null settings give false.
    EXPECT_FALSE(UpdateConnectionManagerJumpList(window, nullptr));
}

// The icon sits in IconCache beside a Connections folder, matched in any case, and is named after
// the file with its last extension replaced by .ico. A file in any other folder has no icon.
TEST(ConnectionManagerIcon, OnlyForConnectionsFolders) {
    EXPECT_EQ(connectionManagerIconPath("C:\\B\\Connections\\N.rdp"),
              QString("C:\\B\\IconCache\\N.ico"));
    EXPECT_EQ(connectionManagerIconPath("C:\\B\\connections\\N.x.rdp"),
              QString("C:\\B\\IconCache\\N.x.ico"));
    EXPECT_EQ(connectionManagerIconPath("C:\\B\\Other\\N.rdp"), QString());
    EXPECT_EQ(connectionManagerIconPath("C:\\N.rdp"), QString());
    EXPECT_EQ(connectionManagerIconPath("C:\\Connections\\N.rdp"), QString("C:\\IconCache\\N.ico"));
}

} // namespace
