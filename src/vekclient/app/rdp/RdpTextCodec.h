#pragma once
// The bytes of an .rdp file and its text: the encoding a byte-order mark announces (UTF-16LE,
// UTF-16BE, UTF-8), else the ANSI code page; and back, losing nothing.
#include <QByteArray>
#include <QString>
#include <windows.h>

enum class RdpEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct RdpDecodedText {
    QString text;
    RdpEncoding encoding = RdpEncoding::Ansi;
};

// codePage is the system's ANSI code page in the product (CP_ACP); tests name one.
RdpDecodedText decodeRdpBytes(const QByteArray& bytes, UINT codePage = CP_ACP);

// The code page when every character survives the round trip through it (no mark, as other
// programs expect), otherwise UTF-16LE with its mark, so that nothing a file held is lost.
QByteArray encodeRdpText(const QString& text, RdpEncoding* used = nullptr, UINT codePage = CP_ACP);
