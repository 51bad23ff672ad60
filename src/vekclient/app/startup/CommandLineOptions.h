#pragma once
#include <QString>

// The parsed command line of one client run; the logon dialog and the session window keep a
// pointer to it.
struct CommandLineOptions {
    bool directConnect = true;   // connect without the logon dialog
    bool forceVEK = false;       // own seamless mode for every RemoteApp connection
    bool create = false;         // a new connection is being created
    bool createRemoteApp = false;
    bool feedback = false;       // report to the connection manager's feedback segment
    QString feedbackKey;         // absolute path of the connection file, when feedback was given
    QString name;                // name of the connection being created
    bool publicMode = false;
    bool span = false;
    bool multimon = false;
    bool fullscreen = false;
    int width = -1;
    int height = -1;
    bool admin = false;
    QString server;
    bool fallback = false;       // this run is the own-mode fallback of a failed TS RemoteApp start
    bool allowCredentialSaving = false;
    bool readOnly = false;
    bool groupWithCm = false;
    bool recent = false;
    bool fileGiven = false;      // Connect saves to a temporary file instead of the named one
    bool apc = false;            // credentials arrive on standard input
    QString retryCopy;           // "/retry:<file>": the values a client relaunched by Retry edits
    bool compactView = true;
    bool askSaveOnClose = false;
};
