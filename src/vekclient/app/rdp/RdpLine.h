#pragma once
// The line grammar of .rdp files: key, ":", type letter, ":", value.
#include <QString>
#include <QStringList>

struct RdpLine {
    QString key;
    QString letter;
    QString value;
    bool wellFormed = false; // two colons and the letter "s" or "i"
};

// Lines end at a line feed; the carriage return of a CR LF is not part of the line.
QStringList splitRdpLines(const QString& text);

// key: before the first ":"; letter: between the first and the second ":"; value: the rest, up to
// a stray carriage return or zero character. The plug-in's reader (VekVerify) ends a value there
// too, so both readers take the same value from every line; a line without the second ":" or
// with another letter is not well formed, and neither reader takes it.
RdpLine parseRdpLine(const QString& line);
