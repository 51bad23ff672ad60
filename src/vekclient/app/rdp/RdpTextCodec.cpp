/*
 * Converts between an .rdp file's bytes and its text. decodeRdpBytes picks the encoding from a
 * byte-order mark, or the ANSI code page when there is none; encodeRdpText writes the code page
 * when the text survives it, else UTF-16LE with a mark.
 */
#include "app/rdp/RdpTextCodec.h"

#include <QtEndian>

#include "app/rdp/RdpAnsiText.h"

namespace {

// UTF-16 units taken as they are (an unpaired surrogate stays), as the plug-in's reader takes them.
QString utf16ToText(const QByteArray& bytes, int offset, bool bigEndian)
{
    // An odd trailing byte is dropped: 5 bytes after the mark give 2 units.
    const int units = (bytes.size() - offset) / 2;
    QString text(units, QChar());
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
    for (int i = 0; i < units; ++i)
        text[i] = QChar(bigEndian ? qFromBigEndian<quint16>(p + 2 * i) : qFromLittleEndian<quint16>(p + 2 * i));
    return text;
}

} // namespace

RdpDecodedText decodeRdpBytes(const QByteArray& bytes, unsigned codePage)
{
    RdpDecodedText result;
    const uchar* b = reinterpret_cast<const uchar*>(bytes.constData());
    // The marks are tested in this order; none of them is a prefix of another.
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        result.encoding = RdpEncoding::Utf16LE;
        result.text = utf16ToText(bytes, 2, false);
    } else if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        result.encoding = RdpEncoding::Utf16BE;
        result.text = utf16ToText(bytes, 2, true);
    } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        result.encoding = RdpEncoding::Utf8;
        result.text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else {
        result.encoding = RdpEncoding::Ansi;
        result.text = rdpAnsiToText(bytes, codePage);
    }
    return result;
}

QByteArray encodeRdpText(const QString& text, RdpEncoding* used, unsigned codePage)
{
    const QByteArray ansi = rdpTextToAnsi(text, codePage);
    // The round trip also refuses text that an ANSI reader would take for a marked file.
    if (rdpAnsiToText(ansi, codePage) == text && decodeRdpBytes(ansi, codePage).encoding == RdpEncoding::Ansi) {
        if (used)
            *used = RdpEncoding::Ansi;
        return ansi;
    }
    if (used)
        *used = RdpEncoding::Utf16LE;
    // Each unit is written low byte first: "A" becomes 41 00 after FF FE.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + 2 * text.size());
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}
