#pragma once
// The command line of one client run turned into its option record and its connection settings:
// the settings description file and the connection file are loaded, the need for the logon dialog
// is decided, a parent's credentials are received ("/apc"), and the overrides of the command line
// are written into the settings.
#include <QStringList>

#include "app/startup/CommandLineOptions.h"

class CommandLineServices;
class CredentialStore;
namespace GovaConfig { class Items; }

// arguments: the program's arguments with the program at index 0 (QCoreApplication::arguments).
// options is reset first. False when the program is to end with exit code 1: usage shown, an
// argument missing, credentials, description file or named connection file not readable, or a
// fallback run's copy ("/retry:") not readable. Such a copy, when it is one of the client's own,
// is gone afterwards in every case; credentials from a parent ("/apc") are bound to the server of
// the copy, and to none without one.
bool parseCommandLine(const QStringList& arguments, GovaConfig::Items& settings, CommandLineOptions& options,
                      CredentialStore& credentials, CommandLineServices& services);

// Writes the command line's overrides (size or monitors, server, administration, public mode)
// into settings; a server also makes the run connect without the dialog.
void applyCommandLine(GovaConfig::Items& settings, CommandLineOptions& options);
