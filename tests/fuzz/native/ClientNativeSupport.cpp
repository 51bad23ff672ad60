// What the client's parsers need beside themselves in the native fuzz build, where the log back
// end and the system's code-page conversion (both Windows code) are not built:
// - the log categories they write to; every line is dropped, since a harness runs millions of
//   inputs and a line per input would only slow it down;
// - the ANSI code page, here Latin-1: one byte is one character (a zero byte too, as the system's
//   conversion of a counted buffer keeps it), and a character beyond U+00FF becomes "?", as the
//   system's conversion replaces what a code page lacks. The .rdp writer's
//   choice between the code page and UTF-16 rests on that round trip, which Latin-1 exercises
//   as any single-byte code page does.
#include "app/log/LogCategory.h"
#include "app/rdp/RdpAnsiText.h"

const LogCategory LogGovaConfig(14, "GovaConfig");
const LogCategory LogSecurity(21, "Security");

QDebug writeCategoryPrefix(QDebug stream, const LogCategory&)
{
    return stream;
}

namespace {

void dropLine(QtMsgType, const QMessageLogContext&, const QString&) {}

[[maybe_unused]] const QtMessageHandler kPreviousHandler = qInstallMessageHandler(dropLine);

} // namespace

QString rdpAnsiToText(const QByteArray& bytes, unsigned)
{
    // With its count: Qt's QByteArray overload stops at the first zero byte.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QByteArray rdpTextToAnsi(const QString& text, unsigned)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text)
        bytes.append(c.unicode() <= 0xFF ? char(c.unicode()) : '?');
    return bytes;
}
