#pragma once
// The settings a failed session ran with, kept for the client that Retry starts: the dialog there
// shows what the user had (the dialog's edits, the command line's server, size and other
// overrides), while the connection stays the file the user named. The run that shows the Retry
// box writes the copy; the new client reads it once and removes it.
#include <QString>

namespace GovaConfig { class Items; }

// Writes settings (their values; the file name is left alone) to a new file of its own in the
// temporary folder; the copy's path, or empty when it could not be written.
QString writeRetryCopy(GovaConfig::Items& settings);

// Whether path names a copy writeRetryCopy makes. Only such a file is removed after reading: a
// path given on a command line never makes the client delete another file.
bool isRetryCopy(const QString& path);

// Reads the values of the retry copy into settings, keeps connectionFile as their file name and
// removes the copy when it is one of ours. False, leaving settings to be loaded from the named
// file, when there is no copy or it cannot be read.
bool loadRetryCopy(GovaConfig::Items& settings, const QString& copy, const QString& connectionFile);
