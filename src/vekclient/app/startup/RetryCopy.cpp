/*
 * Manages the temporary settings copy passed from a finishing run to the client it starts:
 * writeRetryCopy creates it under a fixed prefix and suffix in the temporary folder, loadRetryCopy
 * reads it, and removeRetryCopy deletes a path only when isRetryCopy recognises that naming and
 * folder.
 */
#include "app/startup/RetryCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/util/TextFunctions.h"

namespace {

// Shared by writeRetryCopy and isRetryCopy; changing either changes which files removeRetryCopy
// will delete.
const QString kPrefix = QStringLiteral("vekclient-retry-");
const QString kSuffix = QStringLiteral(".rdp");

} // namespace

QString writeRetryCopy(GovaConfig::Items& settings) {
    // The name is taken exclusively, so an earlier client's copy, still unread, stays its own; the
    // file is let go before the settings are written over it (an open one cannot be replaced).
    QString path;
    {
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(kPrefix + QStringLiteral("XXXXXX") + kSuffix));
        // Without this the destructor at the closing brace would delete the file whose name was
        // just reserved.
        file.setAutoRemove(false);
        if (!file.open()) {
            qDebug() << LogMain << "Could not create a retry copy in" << QDir::tempPath();
            return QString();
        }
        path = QDir::toNativeSeparators(file.fileName());
    }
    if (!settings.saveRdpFile(path)) {
        qDebug() << LogMain << "Could not write the retry copy" << path;
        QFile::remove(path);
        return QString();
    }
    qDebug() << LogMain << "retry copy" << path;
    return path;
}

bool isRetryCopy(const QString& path) {
    const QFileInfo file(path);
    return file.fileName().startsWith(kPrefix, Qt::CaseInsensitive) &&
           file.fileName().endsWith(kSuffix, Qt::CaseInsensitive) &&
           sameDirectory(path, QDir(QDir::tempPath()).filePath(QStringLiteral("dummy.rdp")), true);
}

bool loadRetryCopy(GovaConfig::Items& settings, const QString& copy, const QString& connectionFile) {
    if (copy.isEmpty())
        return false;
    const bool loaded = settings.loadRdpFile(copy);
    // The file name is set even when reading failed, so the settings name the user's connection
    // file, never the copy.
    settings.setFileName(connectionFile);
    qDebug() << LogMain << (loaded ? "values from" : "could not read the values of") << copy;
    return loaded;
}

void removeRetryCopy(const QString& path) {
    // Only a removal that failed while the file is still there is logged; a copy already gone is
    // not.
    if (!path.isEmpty() && isRetryCopy(path) && !QFile::remove(path) && QFile::exists(path))
        qDebug() << LogMain << "Could not remove the retry copy" << path;
}
