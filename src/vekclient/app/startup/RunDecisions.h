#pragma once
// The decisions of one client run, as functions of plain inputs so that they can be checked
// without a session: which mode a connection runs in, what happens after the session, and the
// arguments of a relaunched client.
#include <QString>
#include <QStringList>

// The mode of a connection. appMode: the application setting SeamlessMode (0 automatic, 1 own
// seamless mode, 2 TS RemoteApp); connectionType: "_connection type" ("1" RemoteApp);
// fileMode: "VEKSeamlessMode" of the connection ("1" asks for TS RemoteApp, "2" for the own
// mode). "/forceVEK" puts every RemoteApp connection into the own mode and ignores the file.
struct ModeDecision {
    int mode = 0;        // the effective SeamlessMode
    bool remoteApp = false;
    bool own = false;    // run in the own seamless mode
};
ModeDecision decideMode(int appMode, const QString& connectionType, const QString& fileMode,
                        bool forceVEK);

// What the session window reported when its loop ended.
struct SessionResults {
    int lastDisconnectReason = -1;
    QString disconnectText;
    QString remoteAppErrorText;
    bool userCancelled = false;
    bool tryingTsRemoteApp = false;  // TS RemoteApp was chosen automatically and never worked
};

enum class AfterSessionAction {
    End,                // nothing to show
    AskRemoteAppError,  // "TS RemoteApp Error" box: Retry relaunches for editing
    AskDisconnectError, // "Error" box: Retry relaunches for editing
    FallbackRelaunch,   // start a new client in the own seamless mode
};
struct AfterSession {
    AfterSessionAction action = AfterSessionAction::End;
    QString boxText;  // the whole text of the box, when one is shown
};
// A cancel by the user ends the run (with its box): it never turns into a fallback relaunch.
AfterSession decideAfterSession(int mode, const SessionResults& results);

// The box texts end with the line that explains Retry.
QString retryBoxText(const QString& message);

// What a client started after the session takes along: the file the user named (never a
// temporary copy the client made), the values of this run in a copy of their own (retryCopy, when
// one was written), and the modes of this run's command line. The files may come in any form (Qt's
// file chooser names a share "//server/share/a.rdp"); both relaunches name them in the system's own
// form ("\\server\share\a.rdp"), since the new client takes every argument that starts with '/'
// for an option.
struct RelaunchedClient {
    QString connectionFile;
    QString retryCopy;
    bool feedback = false;  // feedback is still requested
    bool publicMode = false;
    bool readOnly = false;
    bool groupWithCm = false;
};

// The client relaunched for editing after Retry: the file, "/edit", then "/feedback", "/public",
// "/readonly", "/groupwithcm" as they apply, and "/retry:" with the copy.
QStringList editRelaunchArguments(const RelaunchedClient& relaunch);

// The own-mode fallback client: the file, "/allowcredentialsaving" when a saved credential may be
// used, "/forceVEK", "/fallback", the modes as for editing, "/retry:" with the copy it connects
// from, and "/apc" when the credential store holds a protected user name and password, which the
// child reads from its standard input.
QStringList fallbackRelaunchArguments(const RelaunchedClient& relaunch, bool savedCredentialAllowed, bool withApc);

// The auto-start options handed to the plug-in: a decimal number, 0 when it is none or above 3.
unsigned autoStartOptions(const QString& text);
