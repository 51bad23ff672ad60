#pragma once
// The ANSI side of .rdp files: bytes in a code page as text and back, by the system's conversion
// (the only part of the file codec that needs Windows).
#include <QByteArray>
#include <QString>

// Empty when the bytes are empty or cannot be converted.
QString rdpAnsiToText(const QByteArray& bytes, unsigned codePage);
// Characters the code page lacks become what the system's conversion makes of them.
QByteArray rdpTextToAnsi(const QString& text, unsigned codePage);
