#pragma once
// The credential hand-over to a relaunched client ("/apc"): the APCData text of a
// CredentialStore travels over the child's standard input, UTF-16 with one 16-bit NUL after it.
#include <QString>

class AnonymousPipeClient;
class AnonymousPipeServer;
class CredentialStore;

// Parent: starts program with the arguments (which carry "/apc") and writes the store's APCData
// text to it. The store is wiped whatever happens.
bool relaunchWithCredentials(AnonymousPipeServer& pipe, const QString& program,
                             const QString& arguments, CredentialStore& store);
// Parent, after the child was started: writes the store's APCData text with its terminator
// (the store is wiped by it).
bool writeApcData(AnonymousPipeServer& pipe, CredentialStore& store);
// Child: reads the APCData text from standard input into the store. False, with an empty store,
// when there is no input, it ends early, grows beyond any real text, or is damaged.
bool readApcData(AnonymousPipeClient& pipe, CredentialStore& store);
