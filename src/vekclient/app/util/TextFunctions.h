#pragma once
// Text and path helpers shared by the client's parts. A blank is the space character; a quote is
// the double-quote character. None of them reads past the end of its input or drops text it was
// not asked to drop (a lone quote, a missing closing quote, surrounding blanks).
#include <QString>

class QPixmap;

// The text before the first ':'; the whole text when there is none.
QString hostOfAddress(const QString& address);
QString toBackslashes(const QString& path);
// The file's absolute path in the system's own form, with backslashes: the form in which the
// client names a file to another program. Qt's file choosers answer with '/', and a file on a share
// ("//server/share/a.rdp") would then start like an option. Empty stays empty.
QString nativeFilePath(const QString& path);
QString stripTrailingSeparators(const QString& path);
QString joinPath(const QString& folder, const QString& name);
bool sameFilePath(const QString& a, const QString& b, bool ignoreCase);
bool sameDirectory(const QString& a, const QString& b, bool ignoreCase);
bool hasNoneOf(const QString& text, const QString& characters);
QString replaceWithUnderscore(const QString& text, const QString& characters);
// "#RRGGBB", "0xRRGGBB" or "RRGGBB"; a null out-pointer skips (and does not check) its pair.
bool parseColor(const QString& text, int* red, int* green, int* blue);
QString specialFolderPath(int csidl);
QString appendArgument(const QString& commandLine, const QString& argument);
QString quoteIfNeeded(const QString& text, bool onlyWithBlank);
QString stripQuotes(const QString& text);
QString stripExtension(const QString& text);
void splitCommandLine(const QString& line, QString& program, QString& arguments);
QString pixmapToBase64Png(const QPixmap& pixmap);
QPixmap pixmapFromBase64Png(const QString& text);

// The nine characters a file name may not hold: \ / : * ? " < > |
extern const QString kFileNameForbiddenCharacters;
