#pragma once
// The bytes of an .rdp file and its text: the encoding a byte-order mark announces (UTF-16LE,
// UTF-16BE, UTF-8), else the ANSI code page; and back, losing nothing.
#include <QByteArray>
#include <QString>

enum class RdpEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct RdpDecodedText {
    QString text;
    RdpEncoding encoding = RdpEncoding::Ansi;
};

// The system's ANSI code page (CP_ACP), the product's choice; tests name another.
constexpr unsigned kRdpSystemCodePage = 0;

RdpDecodedText decodeRdpBytes(const QByteArray& bytes, unsigned codePage = kRdpSystemCodePage);

// The code page when every character survives the round trip through it (no mark, as other
// programs expect), otherwise UTF-16LE with its mark, so that nothing a file held is lost.
QByteArray encodeRdpText(const QString& text, RdpEncoding* used = nullptr, unsigned codePage = kRdpSystemCodePage);
