#pragma once
// The settings a session ran with, kept for the client started after it: for Retry, the dialog
// there shows what the user had (the dialog's edits, the command line's server, size and other
// overrides); the own-mode fallback connects from them at once, as they were checked, whatever
// has become of the user's file since. The connection stays the file the user named. The run that
// ends writes the copy; the new client's parse reads it once and removes it.
#include <QString>

namespace GovaConfig { class Items; }

// Writes settings (their values; the file name is left alone) to a new file of its own in the
// temporary folder; the copy's path, or empty when it could not be written.
QString writeRetryCopy(GovaConfig::Items& settings);

// Whether path names a copy writeRetryCopy makes. Only such a file is removed after reading: a
// path given on a command line never makes the client delete another file.
bool isRetryCopy(const QString& path);

// Reads the values of the retry copy into settings and keeps connectionFile as their file name.
// False when there is no copy or it cannot be read.
bool loadRetryCopy(GovaConfig::Items& settings, const QString& copy, const QString& connectionFile);

// Removes path when it names a copy writeRetryCopy makes; nothing else.
void removeRetryCopy(const QString& path);
