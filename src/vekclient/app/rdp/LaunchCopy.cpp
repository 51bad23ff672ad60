/*
 * Saves the item set to a fresh temporary connection path for launching. On failure it logs the
 * path, removes whatever partial file may be there, and returns an empty string.
 */
#include "app/rdp/LaunchCopy.h"

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/util/TemporaryConnectionFile.h"

#include <QFile>

QString writeLaunchCopy(GovaConfig::Items& settings)
{
    const QString path = temporaryConnectionPath();
    if (settings.saveRdpFile(path)) {
        qDebug() << LogMain << "Launching from" << path;
        return path;
    }
    qDebug() << LogMain << "Could not write the launch copy" << path;
    QFile::remove(path);
    return QString();
}
