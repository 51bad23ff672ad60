/*
 * Makes unguessable connection file paths in the user's temporary folder and recognises such paths
 * by their name form and folder. It also keeps a list of handed-over copies, which removeAll (also
 * run on destruction) deletes.
 */
#include "app/util/TemporaryConnectionFile.h"

#include "app/log/LogCategory.h"
#include "app/util/TextFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <windows.h>

namespace {

QString temporaryFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // The trailing separator that GetTempPathW returns is stripped, so the '\' that callers add
    // gives a single separator.
    return stripTrailingSeparators(QString::fromWCharArray(folder, int(length)));
}

} // namespace

QString temporaryConnectionPath()
{
    // The system's generator: a name made from the clock could be foreseen, and two clients
    // started in the same tick would write the same file.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString name;
    for (quint32 word : words)
        name += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return QStringLiteral("%1\\%2.rdp").arg(temporaryFolder(), name);
}

bool isTemporaryConnectionPath(const QString& path)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}\\.rdp$"));
    if (!form.match(QFileInfo(path).fileName()).hasMatch())
        return false;
    return sameDirectory(path, temporaryFolder() + QStringLiteral("\\probe.rdp"), true);
}

void HandedOverCopies::adopt(const QString& path)
{
    if (isTemporaryConnectionPath(path) && !paths_.contains(path))
        paths_.append(path);
}

void HandedOverCopies::removeAll()
{
    for (const QString& path : paths_) {
        // A file that is already gone counts as removed; only one that still exists is logged, and
        // the list is cleared either way.
        if (!QFile::remove(path) && QFile::exists(path))
            qDebug() << LogMain << "A handed-over connection file could not be removed:" << path;
    }
    paths_.clear();
}
