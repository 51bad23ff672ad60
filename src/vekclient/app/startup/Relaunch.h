#pragma once
// Starting this program again after a session: for editing after Retry, or in the own seamless
// mode with the captured credentials on the new process's standard input ("/apc"). The program's
// path is always the quoted first word of the command line, so a blank in it can never make
// Windows start another program (one planted at the path's first blank), and every argument
// with a blank in it (a connection file in "My Documents") is quoted.
#include <QString>
#include <QStringList>

class CredentialStore;

// The arguments as one text for a command line.
QString relaunchArgumentText(const QStringList& arguments);
// Starts program detached, in its own folder; false when it could not be started.
bool relaunchDetached(const QString& program, const QStringList& arguments);
// Starts program with a pipe as its standard input and writes the store's APC text to it (the
// store is wiped whatever happens); false when the program could not be started or fed.
bool relaunchWithData(const QString& program, const QStringList& arguments, CredentialStore& store);
