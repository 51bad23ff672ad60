#pragma once
// The committed signed files (made by fixtures/make_signed_fixtures.sh) and small helpers to
// change their lines.
#include <QFile>
#include <QStringList>

#include "app/rdp/RdpLine.h"
#include "app/rdp/RdpTextCodec.h"

inline QByteArray fixtureBytes(const char* name)
{
    QFile file(QStringLiteral(":/fixtures/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline QStringList fixtureLines(const char* name)
{
    return splitRdpLines(decodeRdpBytes(fixtureBytes(name)).text);
}

inline QString joinLines(const QStringList& lines)
{
    return lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
}

// Replaces the first line that begins with prefix; false when there is none.
inline bool replaceLine(QStringList& lines, const QString& prefix, const QString& line)
{
    for (QString& l : lines) {
        if (l.startsWith(prefix)) {
            l = line;
            return true;
        }
    }
    return false;
}

// Inserts line before the first line that begins with prefix (at the end when there is none).
inline void insertBefore(QStringList& lines, const QString& prefix, const QString& line)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix)) {
            lines.insert(i, line);
            return;
        }
    }
    lines.append(line);
}
