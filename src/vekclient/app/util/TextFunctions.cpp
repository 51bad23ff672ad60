/*
 * Small string helpers for paths, quoting, command lines, colours and images; all except
 * specialFolderPath, which asks the shell, work only on their arguments. Paths are compared as
 * text after Qt makes them absolute, and the command-line helpers keep quotes in what they return
 * so a program part can be passed on unchanged.
 */
#include "app/util/TextFunctions.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <shlobj.h>
#include <windows.h>

namespace {

const QChar kQuote('"');
const QChar kBlank(' ');

bool isSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// Reads the characters at at and at + 1 as one hex byte, or gives -1 when either is not a hex
// digit; the caller makes sure both exist. "1F" gives 1 * 16 + 15 = 31.
int hexPair(const QString& text, int at) {
    int value = 0;
    for (int i = at; i < at + 2; ++i) {
        // Checked by hand: a number parser would also take a sign or a blank as part of a pair.
        const ushort c = text[i].toLower().unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool sameText(const QString& a, const QString& b, bool ignoreCase) {
    return a.compare(b, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

} // namespace

const QString kFileNameForbiddenCharacters = QStringLiteral("\\/:*?\"<>|");

QString hostOfAddress(const QString& address) {
    // Cuts at the first colon: "host:3389" gives "host".
    const int colon = address.indexOf(QLatin1Char(':'));
    return colon < 0 ? address : address.left(colon);
}

QString toBackslashes(const QString& path) {
    QString result = path;
    return result.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString nativeFilePath(const QString& path) {
    return path.isEmpty() ? path : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString stripTrailingSeparators(const QString& path) {
    int end = path.size();
    // Drops every trailing separator of either kind: "C:\Temp\\" gives "C:\Temp", and a path made
    // only of separators gives empty text.
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    return path.left(end);
}

QString joinPath(const QString& folder, const QString& name) {
    // Three cases so that exactly one separator joins the parts: ("C:\a\", "b") and ("C:\a", "\b")
    // both give "C:\a\b", while an empty folder gives "\" followed by the name.
    if (!name.isEmpty() && isSeparator(name[0]))
        return stripTrailingSeparators(folder) + name;
    if (!folder.isEmpty() && isSeparator(folder[folder.size() - 1]))
        return folder + name;
    return folder + QLatin1Char('\\') + name;
}

bool sameFilePath(const QString& a, const QString& b, bool ignoreCase) {
    // Relative paths are made absolute against the current folder before the text comparison;
    // links are not resolved.
    return sameText(QFileInfo(a).absoluteFilePath(), QFileInfo(b).absoluteFilePath(), ignoreCase);
}

bool sameDirectory(const QString& a, const QString& b, bool ignoreCase) {
    // absolutePath is the containing folder, so two files are compared by where they lie, not by
    // name.
    return sameText(QFileInfo(a).absolutePath(), QFileInfo(b).absolutePath(), ignoreCase);
}

bool hasNoneOf(const QString& text, const QString& characters) {
    for (QChar c : characters) {
        if (text.contains(c))
            return false;
    }
    return true;
}

QString replaceWithUnderscore(const QString& text, const QString& characters) {
    QString result = text;
    for (QChar& c : result) {
        if (characters.contains(c))
            c = QLatin1Char('_');
    }
    return result;
}

bool parseColor(const QString& text, int* red, int* green, int* blue) {
    QString digits = text;
    // Only a lowercase "0x" prefix is removed; "0X12AB34" keeps eight characters and fails the
    // length check. "#FF8000" gives 255, 128 and 0.
    if (digits.startsWith(QLatin1Char('#')))
        digits = digits.mid(1);
    else if (digits.startsWith(QLatin1String("0x")))
        digits = digits.mid(2);
    if (digits.size() != 6)
        return false;
    int* out[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        if (!out[i])
            continue;
        const int value = hexPair(digits, 2 * i);
        if (value < 0)
            return false;
        *out[i] = value;
    }
    return true;
}

QString specialFolderPath(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return QString();
    return QString::fromWCharArray(path);
}

QString appendArgument(const QString& commandLine, const QString& argument) {
    // An argument of blanks only leaves the line unchanged; any other argument is appended
    // untrimmed after one blank.
    if (argument.trimmed().isEmpty())
        return commandLine;
    return commandLine + kBlank + argument;
}

QString quoteIfNeeded(const QString& text, bool onlyWithBlank) {
    // The blank check runs on the untrimmed text, but quoting trims it: " a b " gives "a b" in
    // quotes, and a text with only its opening quote gets just the closing one.
    if (onlyWithBlank && !text.contains(kBlank))
        return text;
    const QString t = text.trimmed();
    // A lone quote both starts and ends the text, but it quotes nothing: it is an opening quote
    // still waiting for its partner.
    const bool starts = t.startsWith(kQuote);
    const bool ends = t.size() > 1 && t.endsWith(kQuote);
    if (starts && ends)
        return t;
    if (starts)
        return t + kQuote;
    if (ends)
        return kQuote + t;
    return kQuote + t + kQuote;
}

QString stripQuotes(const QString& text) {
    int begin = 0;
    int end = text.size();
    // Removes surrounding blanks and then at most one quote at each end, keeping any blanks inside
    // the quotes: a quoted "a b" padded with blanks gives a b.
    while (begin < end && text[begin] == kBlank)
        ++begin;
    if (begin < end && text[begin] == kQuote)
        ++begin;
    while (end > begin && text[end - 1] == kBlank)
        --end;
    if (end > begin && text[end - 1] == kQuote)
        --end;
    return text.mid(begin, end - begin);
}

QString stripExtension(const QString& text) {
    // Cuts at the last dot anywhere in the text: "a.b.rdp" gives "a.b", and text without a dot is
    // returned whole.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

void splitCommandLine(const QString& line, QString& program, QString& arguments) {
    // Leading blanks belong to neither part; a quoted program without its closing quote runs to
    // the end of the line.
    int start = 0;
    while (start < line.size() && line[start] == kBlank)
        ++start;
    // A quoted program keeps its quotes, and the blanks after the closing quote are skipped, so a
    // quoted "C:\Program Files\x.exe" followed by two blanks and -a gives the quoted path and
    // "-a".
    if (start < line.size() && line[start] == kQuote) {
        const int close = line.indexOf(kQuote, start + 1);
        if (close < 0) {
            program = kQuote + line.mid(start + 1) + kQuote;
            arguments.clear();
            return;
        }
        program = kQuote + line.mid(start + 1, close - start - 1) + kQuote;
        int rest = close + 1;
        while (rest < line.size() && line[rest] == kBlank)
            ++rest;
        arguments = line.mid(rest);
        return;
    }
    const int blank = line.indexOf(kBlank, start);
    if (blank < 0) {
        program = line.mid(start);
        arguments.clear();
        return;
    }
    // Unquoted, only the first blank separates: "x.exe  -a" gives "x.exe" and " -a". An empty or
    // all-blank line gives an empty program.
    program = line.mid(start, blank - start);
    arguments = line.mid(blank + 1);
}

QString pixmapToBase64Png(const QPixmap& pixmap) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // If saving fails, the buffer stays empty and the result is empty text; base64 is ASCII, so
    // Latin-1 carries it exactly.
    pixmap.save(&buffer, "PNG", 100);
    return QString::fromLatin1(bytes.toBase64());
}

QPixmap pixmapFromBase64Png(const QString& text) {
    QPixmap pixmap;
    // Text that does not decode to a PNG gives a null pixmap.
    pixmap.loadFromData(QByteArray::fromBase64(text.toLatin1()), "PNG");
    return pixmap;
}
