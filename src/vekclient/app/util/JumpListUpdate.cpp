/*
 * Builds the client's jump lists from a connection's settings. initJumpLists fills the start-up
 * list with its tasks. After logon, UpdateJumpList adds the connection either as a recent file or
 * as a link that starts the client again; RemoteApp connections are first copied into the recent
 * folder. UpdateConnectionManagerJumpList lends the window the connection manager's identifier so
 * it can add the item there. Settings are read through JumpListSettings, and the not-set marker
 * counts as empty.
 */
#include "app/util/JumpListUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <shlobj.h>

#include "app/log/LogCategory.h"
#include "app/util/JumpListApp.h"
#include "app/util/TextFunctions.h"
#include "app/util/WinHandles.h"

const QString kNotSetMarker = QStringLiteral("##not##set##");

namespace {

const int kKnownCategoryRecent = 2; // KDC_RECENT

// A setting's text with the not-set marker read as empty.
QString text(const JumpListSettings& settings, const QString& key) {
    const QString v = settings.value(key);
    return v == kNotSetMarker ? QString("") : v;
}

QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

bool inRecentFolder(const QString& file) {
    // sameDirectory compares the folders of the two paths; the placeholder name only supplies a
    // file inside the recent folder.
    return sameDirectory(file, joinPath(recentFolderPath(), "dummy.rdp"), true);
}

// Whether two names lead to one file, as the file system decides (case, short names and other
// spellings of one path included).
bool sameFileOnDisk(const QString& a, const QString& b) {
    if (sameFilePath(a, b, true))
        return true;
    // Access 0 opens the file for its metadata alone, and FILE_FLAG_BACKUP_SEMANTICS lets
    // directories open too; the handle is closed before returning.
    auto identity = [](const QString& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(nativeFilePath(path).utf16()), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia = {}, ib = {};
    // The volume serial plus the two halves of the file index identify one file, so a short name
    // and its long name compare equal.
    return identity(a, ia) && identity(b, ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

ShellLink clientLink(const QString& title, const QString& description, const QString& arguments) {
    const QString exe = clientExecutablePath();
    ShellLink link;
    link.title = title;
    link.path = exe;
    link.iconLocation = exe;
    link.iconIndex = 0;
    link.description = description;
    link.arguments = arguments;
    return link;
}

} // namespace

QString recentFolderPath() {
    return joinPath(specialFolderPath(CSIDL_APPDATA), QStringLiteral("Quillmoor\\VEK RDC\\Recent"));
}

QString clientExecutablePath() {
    wchar_t path[MAX_PATH * 4] = {};
    // n is the number of characters copied, without the terminating null.
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    return QString::fromWCharArray(path, int(n));
}

QString connectionManagerIconPath(const QString& connectionFile) {
    const QFileInfo file(connectionFile);
    const QFileInfo folder(file.absolutePath());
    // Only a connection manager's own folder has an icon cache beside it.
    if (folder.fileName().compare(QLatin1String("Connections"), Qt::CaseInsensitive) != 0)
        return QString();
    // Example: C:\Data\Connections\Office.rdp gives the base C:\Data and the path
    // C:\Data\IconCache\Office.ico; a file in any other folder gives an empty path.
    const QString base = folder.absolutePath();
    return QDir::toNativeSeparators(QDir(base).filePath(
        QStringLiteral("IconCache/") + file.completeBaseName() + QStringLiteral(".ico")));
}

void initJumpLists(const QString& connectionManagerPath) {
    JumpListApp& app = JumpListApp::instance();
    if (!app.isEnabled()) {
        qDebug() << LogShellJumpLists << "Could not initialize JumpLists";
        return;
    }
    // Each failing step is logged and the rest still run, so a missing category does not stop the
    // tasks or the commit.
    DestinationList& list = app.beginList();
    if (!list.appendKnownCategory(kKnownCategoryRecent))
        qDebug() << LogShellJumpLists << "Could not set category";

    QList<ShellLink> tasks;
    // The manager task comes first and only with a path; the clear-recent task, which starts this
    // executable with /clearrecent, is always added.
    if (!connectionManagerPath.isEmpty()) {
        ShellLink manager;
        manager.title = QStringLiteral("Start Connection Manager");
        manager.path = connectionManagerPath;
        manager.description = QStringLiteral("VEK Connection Manager");
        manager.iconLocation = connectionManagerPath;
        manager.iconIndex = 0;
        tasks.append(manager);
    }
    tasks.append(clientLink(QStringLiteral("Clear all recent"),
                            QStringLiteral("Clears recent history"),
                            QStringLiteral("/clearrecent")));
    if (!list.addUserTasks(tasks))
        qDebug() << LogShellJumpLists << "Could not set tasks";
    if (!list.commit())
        qDebug() << LogShellJumpLists << "Could not commit destination list";
}

bool UpdateJumpList(const JumpListSettings* settings) {
    if (!settings)
        return false;
    JumpListApp& app = JumpListApp::instance();
    if (!app.isEnabled())
        return false;
    const QString file = settings->fileName();
    const bool inRecent = inRecentFolder(file);
    const bool same = sameFilePath(file, settings->defaultFilePath(), true);
    // A user's own file that is neither the default file nor in the recent folder goes in as
    // itself.
    if (!same && !inRecent) {
        qDebug() << LogShellJumpLists << "recent file" << file;
        return app.addRecentFile(file);
    }

    // A missing or unset type reads as empty, which toInt makes 0, and that leads to the plain
    // server link below.
    if (text(*settings, "_connection type").toInt() != 0) {
        JumpItemInfo info;
        if (!copyToRecent(*settings, info))
            return false;
        qDebug() << LogShellJumpLists << "recent link" << info.argument;
        return app.addRecentLink(
            clientLink(info.title, info.description, info.argument + QStringLiteral(" /recent")));
    }
    // For server srv the link is titled srv, described "Connect to srv" and passes /v:srv.
    const QString server = text(*settings, "full address");
    return app.addRecentLink(clientLink(server, QStringLiteral("Connect to ") + server,
                                        QStringLiteral("/v:") + server));
}

bool copyToRecent(const JumpListSettings& settings, JumpItemInfo& info) {
    const QString folder = recentFolderPath();
    if (!QDir().mkpath(folder))
        return false;

    // Example: the program "C:\Apps\calc.exe" in quotes, with full address srv, gives the title
    // calc.exe(srv).
    const QString program = QFileInfo(stripQuotes(text(settings, "remoteapplicationprogram")))
                                .fileName();
    info.title = program + QLatin1Char('(') + text(settings, "full address") + QLatin1Char(')');

    // The value is read raw, not through text(), so the not-set marker can be told apart; any
    // value other than the marker, 1 or 2, empty included, counts as auto.
    const QString mode = settings.value("VEKSeamlessMode");
    if (mode == kNotSetMarker)
        info.description = QStringLiteral("RemoteApp connection (unknown)");
    else if (mode == QLatin1String("1"))
        info.description = QStringLiteral("TS RemoteApp connection.");
    else if (mode == QLatin1String("2"))
        info.description = QStringLiteral("VEK RemoteApp connection.");
    else
        info.description = QStringLiteral("RemoteApp connection (auto).");

    // The file system ignores case: a recent copy opened through a differently cased path is
    // still the recent copy, and is used as it is.
    if (inRecentFolder(settings.fileName())) {
        info.argument = quoted(nativeFilePath(settings.fileName()));
        return true;
    }
    const QString source = settings.contentFile();
    // The copy is named by the title with the characters of kFileNameForbiddenCharacters replaced
    // by underscores.
    const QString target =
        joinPath(folder, replaceWithUnderscore(info.title, kFileNameForbiddenCharacters) +
                             QStringLiteral(".rdp"));
    // The argument is set before copying, so on a failed copy info still names the target while
    // false is returned.
    info.argument = quoted(target);
    if (QFileInfo::exists(target)) {
        // Never remove the connection's own file: whatever path led here, it is the copy.
        if (sameFileOnDisk(source, target))
            return true;
        // QFile::copy does not overwrite, so an existing copy of another file is removed first; a
        // failed removal answers false.
        if (!QFile::remove(target))
            return false;
    }
    return QFile::copy(source, target);
}

bool UpdateConnectionManagerJumpList(HWND window, const JumpListSettings* settings) {
    if (!settings)
        return false;
    // The window takes the manager's identifier first, so the item goes into the manager's list; a
    // refusal adds nothing.
    if (!setWindowAppUserModelId(window, kConnectionManagerAppUserModelId))
        return false;
    // This local record is enabled without asking the shell and carries the manager's identifier
    // instead of the process's.
    JumpListApp windowApp(kConnectionManagerAppUserModelId, true);

    const QString server = text(*settings, "full address");
    QString title = text(*settings, "remoteapplicationname");
    // A connection without a RemoteApp name is titled by its server.
    if (title.isEmpty())
        title = server;
    const QString file = settings->fileName();
    const QString cachedIcon = connectionManagerIconPath(file);

    // The item starts the client, which takes an argument that starts with '/' for an option.
    ShellLink link = clientLink(title, QStringLiteral("Connect to ") + server,
                                QString("/groupwithcm \"%1\"").arg(nativeFilePath(file)));
    // The cached icon replaces the client executable's icon only when the file exists.
    if (!cachedIcon.isEmpty() && QFileInfo::exists(cachedIcon))
        link.iconLocation = cachedIcon;
    const bool added = windowApp.addRecentLink(link);
    // The window goes back to the client's group whether or not the item was added: the
    // connection manager's identifier is only borrowed for the item.
    setWindowAppUserModelId(window, appUserModelId());
    return added;
}
