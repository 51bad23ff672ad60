/*
 * Converts between code-page bytes and QString with the Win32 two-pass calls: the first call
 * measures the output and the second fills a buffer of exactly that size. A measure of zero or
 * less yields an empty result. QString stores UTF-16 units, which match wchar_t on Windows, so its
 * buffer is passed directly.
 */
#include "app/rdp/RdpAnsiText.h"

#include <windows.h>

#include "app/rdp/RdpTextCodec.h"

// Passing kRdpSystemCodePage must select the system ANSI code page, so it has to equal CP_ACP.
static_assert(kRdpSystemCodePage == CP_ACP, "the system code page");

QString rdpAnsiToText(const QByteArray& bytes, unsigned codePage)
{
    if (bytes.isEmpty())
        return QString();
    const int units = MultiByteToWideChar(codePage, 0, bytes.constData(), bytes.size(), nullptr, 0);
    if (units <= 0)
        return QString();
    // Sized to the measured count of UTF-16 units and filled in place by the second call.
    QString text(units, QChar());
    MultiByteToWideChar(codePage, 0, bytes.constData(), bytes.size(), reinterpret_cast<wchar_t*>(text.data()),
                        units);
    return text;
}

QByteArray rdpTextToAnsi(const QString& text, unsigned codePage)
{
    if (text.isEmpty())
        return QByteArray();
    const wchar_t* units = reinterpret_cast<const wchar_t*>(text.utf16());
    const int size = WideCharToMultiByte(codePage, 0, units, text.size(), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return QByteArray();
    QByteArray bytes(size, '\0');
    WideCharToMultiByte(codePage, 0, units, text.size(), bytes.data(), size, nullptr, nullptr);
    return bytes;
}
