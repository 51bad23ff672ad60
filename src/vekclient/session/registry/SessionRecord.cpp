#include "session/registry/SessionRecord.h"

#include <QtEndian>

namespace {

void appendWord(QByteArray& bytes, quint32 value)
{
    char word[4];
    qToLittleEndian(value, word);
    bytes.append(word, 4);
}

// The NUL-terminated text starting at offset; false when no terminator lies inside the buffer.
bool readText(const QByteArray& bytes, int& offset, QString& text)
{
    const int end = bytes.indexOf('\0', offset);
    if (end < 0)
        return false;
    text = QString::fromUtf8(bytes.constData() + offset, end - offset);
    offset = end + 1;
    return true;
}

} // namespace

QByteArray SessionRecord::toBytes() const
{
    QByteArray bytes;
    appendWord(bytes, flags);
    // Window handles carry 32 significant bits on every Windows, also in 64-bit processes.
    appendWord(bytes, quint32(window));
    bytes.append(text1.toUtf8());
    bytes.append('\0');
    bytes.append(text2.toUtf8());
    bytes.append('\0');
    return bytes;
}

bool SessionRecord::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() < MinimumSize)
        return false;
    SessionRecord parsed;
    parsed.flags = qFromLittleEndian<quint32>(bytes.constData());
    // Sign-extended, as the system widens a 32-bit window handle.
    parsed.window = quintptr(qintptr(qFromLittleEndian<qint32>(bytes.constData() + 4)));
    int offset = 8;
    if (!readText(bytes, offset, parsed.text1) || !readText(bytes, offset, parsed.text2))
        return false;
    *this = parsed;
    return true;
}

bool SessionRecord::textsAreWritable() const
{
    return !text1.contains(QChar(0)) && !text2.contains(QChar(0));
}

bool SessionRecord::operator==(const SessionRecord& other) const
{
    return flags == other.flags && window == other.window && text1 == other.text1 && text2 == other.text2;
}
