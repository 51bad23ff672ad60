/*
 * Turns decoded .rdp text into lines and each line into its parts: splitRdpLines cuts the whole
 * text, and parseRdpLine then takes one of those lines at a time.
 */
#include "app/rdp/RdpLine.h"

#include "app/settings/SettingTypes.h"

QStringList splitRdpLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // A text that ends with its line end has no further line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

RdpLine parseRdpLine(const QString& line)
{
    RdpLine parsed;
    const int first = line.indexOf(QLatin1Char(':'));
    // A line without any colon is all key, with an empty letter and value, and is not well formed.
    if (first < 0) {
        parsed.key = line;
        return parsed;
    }
    parsed.key = line.left(first);
    const int second = line.indexOf(QLatin1Char(':'), first + 1);
    if (second < 0) {
        parsed.letter = line.mid(first + 1);
        return parsed;
    }
    parsed.letter = line.mid(first + 1, second - first - 1);
    // Colons after the second belong to the value: "a:s:1:2" gives key "a", letter "s" and value
    // "1:2".
    QString value = line.mid(second + 1);
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\r') || value[i].unicode() == 0) {
            value.truncate(i);
            break;
        }
    }
    parsed.value = value;
    parsed.wellFormed = GovaConfig::typeFromLetter(parsed.letter) != GovaConfig::TypeUnknown;
    return parsed;
}
