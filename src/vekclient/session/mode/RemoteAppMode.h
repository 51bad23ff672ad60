#pragma once
// Which of the three modes a connection runs in (desktop, TS RemoteApp, the own seamless mode
// "VEK RemoteApp") and the display flags that go with it, decided before the settings are applied
// to the control.
#include "session/mode/VekAppMessageNumbers.h"

#include <QString>
#include <QStringList>

namespace GovaConfig { class Items; }

// The session window's mode and display members.
struct RemoteAppModeState {
    bool m_fullScreenMode = false;    // "screen mode" is "2"
    bool m_spanMonitors = false;      // "span monitors" is "1"
    bool m_useMultimon = false;       // "use multimon" is "1"
    bool m_ownSeamless = false;       // own seamless mode ("VEK RemoteApp")
    bool m_tsRemoteApp = false;       // the control's RemoteApp mode ("TS RemoteApp")
    bool m_tryingTsRemoteApp = false; // TS RemoteApp chosen automatically, not yet proved
    bool m_credSsp = false;           // "enablecredsspsupport" is "1"
};

// Everything the decision reads, as plain values.
struct RemoteAppModeInputs {
    QString connectionType;   // "_connection type": "1" is a RemoteApp connection
    QString fileMode;         // "VEKSeamlessMode": "1" asks for TS RemoteApp, "2" for the own mode
    int seamlessMode = 0;     // AppSettings::seamlessMode: 0 automatic, 1 own, 2 TS RemoteApp
    bool ownModeRequested = false; // the run loop chose the own mode (fallback, "/forceVEK", ...)
    QString spanMonitors;     // "span monitors"
    QString useMultimon;      // "use multimon"
    QString screenMode;       // "screen mode"
    QString credSsp;          // "enablecredsspsupport"
    int screenCount = 1;
    // The process's credentials were captured for this connection's server (a fallback run's,
    // bound to the server its parent checked).
    bool credentialsForServer = false;
};

struct RemoteAppModeDecision {
    RemoteAppModeState state;
    // What the credential-dialog subclass is switched to: 0 left alone, 1 fill the dialogs from the
    // process's credential store (only with credentials for this server), 2 capture what the user
    // types for a fallback relaunch.
    int credentialDialogMode = 0;
    // The RemoteApp log lines, in order.
    QStringList logLines;
};

// The decision alone. When the run loop asked for the own mode, the own mode is decided whatever
// SeamlessMode says: the run loop has then already keyed the session registry and written the
// launch request into the ring for the own mode, and a TS session would leave both unused.
RemoteAppModeDecision decideRemoteAppMode(const RemoteAppModeInputs& inputs);

// The session window's DetectRemoteAppMode: reads the inputs (settings with their defaults,
// AppSettings::seamlessMode, screenCount), decides, logs (category RemoteApp), registers the seven
// plug-in messages in the own mode and switches the credential-dialog subclass. Always true.
bool DetectRemoteAppMode(const GovaConfig::Items& settings, bool ownModeRequested,
                         RemoteAppModeState* state, VekAppMessageNumbers* messages);
