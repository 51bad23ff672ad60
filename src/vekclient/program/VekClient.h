#pragma once
// The client's application object: one run of the program from its command line to its exit code.
// It shows the logon dialog or connects directly, decides the mode, hands the launch to a client
// that already serves the server, runs the session window, and afterwards reports errors or starts
// the next client (for editing after Retry, or the own-mode fallback).
#include "app/credentials/CredentialStore.h"
#include "app/settings/Items.h"
#include "app/startup/RunDecisions.h"
#include "app/startup/CommandLineOptions.h"

class CHostActiveXModule;
class LogonDialog;
class QApplication;

class VekClient {
public:
    VekClient();
    virtual ~VekClient();
    VekClient(const VekClient&) = delete;
    VekClient& operator=(const VekClient&) = delete;

    // 1 when the command line failed, 0 otherwise (also after a cancel, an error box, a hand-over
    // or a relaunch).
    int run(QApplication* application);

private:
    // Sets launchFile for a RemoteApp connection; false when no copy could be written.
    bool prepareLaunchFile();
    // The box (or relaunch) after a session, or after a hand-over the user cancelled.
    void reportAfterSession(const AfterSession& after);
    // What the next client takes along, its copy of this run's settings written now.
    RelaunchedClient relaunchedClient();
    void fallbackRelaunch();
    void editRelaunch();
    void endDialog();

    QApplication* application = nullptr;
    GovaConfig::Items settings;
    CommandLineOptions options;
    LogonDialog* dialog = nullptr;
    CHostActiveXModule* module = nullptr;
    CredentialStore credentials;
    // The file the user named: a connect from the dialog runs on a temporary copy of it, which is
    // removed when the run no longer needs it.
    QString namedFile;
    QString temporaryFile;
    // What the plug-in launches from, in the own mode directly or through a hand-over: a copy of
    // the settings written after the signature check (the dialog's temporary copy when there is
    // one, else launchCopy), never the file the user named.
    QString launchFile;
    QString launchCopy;
};
