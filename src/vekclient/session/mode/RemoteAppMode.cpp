/*
 * Decides, from plain setting values, whether a connection runs as a desktop, as TS RemoteApp or
 * in the own seamless mode, and derives the display flags and the credential-dialog mode.
 * DetectRemoteAppMode gathers those values from the settings, the screens and the process
 * credential store, passes them to decideRemoteAppMode, and then applies the result: it logs,
 * copies the state, registers the plug-in messages and switches the dialog subclass.
 */
#include "session/mode/RemoteAppMode.h"

#include "app/credentials/CredentialStore.h"
#include "app/credentials/WindowsSecurityDialogSubclass.h"
#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/Items.h"
#include "app/util/Screens.h"
#include "app/util/TextFunctions.h"

RemoteAppModeDecision decideRemoteAppMode(const RemoteAppModeInputs& inputs)
{
    RemoteAppModeDecision d;
    RemoteAppModeState& s = d.state;
    const bool isRemoteApp = inputs.connectionType == QLatin1String("1");

    // Out-of-range SeamlessMode values count as 0, automatic.
    int m = inputs.seamlessMode;
    if (m < 0 || m > 2)
        m = 0;
    // Without a run-loop request, the file's VEKSeamlessMode overrides the setting with swapped
    // numbers: file "1" becomes 2 (TS RemoteApp) and file "2" becomes 1 (own mode). Any other file
    // value keeps the setting.
    if (!inputs.ownModeRequested) {
        if (inputs.fileMode == QLatin1String("1"))
            m = 2;
        else if (inputs.fileMode == QLatin1String("2"))
            m = 1;
    }
    s.m_tryingTsRemoteApp = false;

    // The branch order sets precedence: a run-loop request with a non-automatic mode wins, then a
    // forced mode, then automatic detection. Example: ownModeRequested with m 2 still gives the
    // own mode.
    if (!isRemoteApp) {
        // Desktop: nothing logged.
    } else if (inputs.ownModeRequested && m != 0) {
        // The run loop's choice holds: it keyed the session registry and filled the ring for the
        // own mode (a "/forceVEK" run with SeamlessMode 2 included).
        d.logLines << QStringLiteral("Forcing VEK RemoteApp");
        s.m_ownSeamless = true;
    } else if (m == 2) {
        d.logLines << QStringLiteral("Forcing TS RemoteApp");
        s.m_tsRemoteApp = true;
    } else if (m == 1) {
        d.logLines << QStringLiteral("Forcing VEK RemoteApp");
        s.m_ownSeamless = true;
    } else {
        d.logLines << QStringLiteral("RemoteApp auto detect");
        if (inputs.ownModeRequested) {
            d.logLines << QStringLiteral("Falling back to VEK RemoteApp");
            s.m_ownSeamless = true;
            // A password typed for one server is never given to another's prompt.
            if (inputs.credentialsForServer)
                d.credentialDialogMode = WindowsSecurityDialogSubclass::AutoFill;
        } else {
            d.logLines << QStringLiteral("Trying TS RemoteApp");
            s.m_tsRemoteApp = true;
            s.m_tryingTsRemoteApp = true;
        }
    }

    s.m_spanMonitors = inputs.spanMonitors == QLatin1String("1");
    s.m_useMultimon = inputs.useMultimon == QLatin1String("1");
    s.m_fullScreenMode = inputs.screenMode == QLatin1String("2");
    s.m_credSsp = inputs.credSsp == QLatin1String("1");

    // TS RemoteApp overrides the file's display settings: spanning is turned off, several screens
    // select multimon, and a single screen selects full screen. Example: screenCount 2 gives
    // multimon true and full screen false.
    if (s.m_tsRemoteApp) {
        s.m_spanMonitors = false;
        const bool several = inputs.screenCount > 1;
        s.m_useMultimon = several;
        s.m_fullScreenMode = !several;
    }
    // Only the automatic TS attempt captures; forced TS leaves the dialog mode at 0.
    if (s.m_tryingTsRemoteApp)
        d.credentialDialogMode = WindowsSecurityDialogSubclass::Capture;
    return d;
}

bool DetectRemoteAppMode(const GovaConfig::Items& settings, bool ownModeRequested,
                         RemoteAppModeState* state, VekAppMessageNumbers* messages)
{
    RemoteAppModeInputs inputs;
    inputs.connectionType = settings.value(QStringLiteral("_connection type"));
    inputs.fileMode = settings.value(QStringLiteral("VEKSeamlessMode"));
    inputs.seamlessMode = AppSettings::seamlessMode();
    inputs.ownModeRequested = ownModeRequested;
    inputs.spanMonitors = settings.value(QStringLiteral("span monitors"));
    inputs.useMultimon = settings.value(QStringLiteral("use multimon"));
    inputs.screenMode = settings.value(QStringLiteral("screen mode"));
    inputs.credSsp = settings.value(QStringLiteral("enablecredsspsupport"));
    inputs.screenCount = screenCount();
    const CredentialStore* store = processCredentialStore();
    const QString host = hostOfAddress(settings.value(QStringLiteral("full address")));
    // Without a store this stays false, so nothing is filled in.
    inputs.credentialsForServer = store && store->isForServer(host);
    if (store && store->has(CredentialStore::ProtectedPassword) && !inputs.credentialsForServer)
        qDebug() << LogRemoteApp << "Credentials for" << store->server() << "are not filled in for" << host;

    const RemoteAppModeDecision d = decideRemoteAppMode(inputs);
    for (const QString& line : d.logLines)
        qDebug() << LogRemoteApp << line;
    // A null state or messages pointer skips only that output; logging and the dialog switch still
    // happen.
    if (state)
        *state = d.state;
    if (d.state.m_ownSeamless && messages)
        messages->registerAll();
    if (d.credentialDialogMode != 0)
        WindowsSecurityDialogSubclass::instance().setMode(processCredentialStore(), d.credentialDialogMode);
    return true;
}
