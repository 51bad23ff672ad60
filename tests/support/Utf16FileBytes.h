// A text as the bytes of a UTF-16 file: the byte-order mark of the chosen order, then each unit.
#pragma once

#include <QByteArray>
#include <QString>

inline QByteArray utf16FileBytes(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}
