/*
 * Turns plain run inputs into decisions: the connection mode, the step after the session, the
 * argument lists of relaunched clients, and a checked auto-start number.
 */
#include "app/startup/RunDecisions.h"

#include "app/util/TextFunctions.h"

ModeDecision decideMode(int appMode, const QString& connectionType, const QString& fileMode,
                        bool forceVEK) {
    ModeDecision d;
    d.mode = appMode;
    d.remoteApp = connectionType == "1";
    // Unless forced, the file's wish replaces the application mode: appMode 0 with fileMode "2"
    // gives mode 1; with forceVEK the mode stays 0, yet a RemoteApp connection still runs in the
    // own mode.
    if (!forceVEK) {
        if (fileMode == "1")
            d.mode = 2;
        else if (fileMode == "2")
            d.mode = 1;
    }
    // A connection that is not RemoteApp never runs in the own mode, whatever the mode.
    d.own = d.remoteApp && (d.mode == 1 || forceVEK);
    return d;
}

QString retryBoxText(const QString& message) {
    return QString("%1\n\nChoose Retry to return to logon dialog, cancel to terminate.").arg(message);
}

AfterSession decideAfterSession(int mode, const SessionResults& results) {
    AfterSession after;
    if (!results.remoteAppErrorText.isEmpty()) {
        after.action = AfterSessionAction::AskRemoteAppError;
        after.boxText = retryBoxText(results.remoteAppErrorText);
        return after;
    }
    // A RemoteApp error outranks everything; the fallback applies only when the mode was automatic
    // (0).
    if (mode == 0 && results.tryingTsRemoteApp && !results.userCancelled) {
        after.action = AfterSessionAction::FallbackRelaunch;
        return after;
    }
    // A cancel replaces any disconnect text, so a cancelled run always gets the box; with no text
    // at all the action stays End.
    const QString text =
        results.userCancelled ? QString("You've cancelled the connect.") : results.disconnectText;
    if (text.isEmpty())
        return after;
    after.action = AfterSessionAction::AskDisconnectError;
    after.boxText = retryBoxText(text);
    return after;
}

namespace {

void appendCarried(QStringList& args, const RelaunchedClient& relaunch) {
    if (relaunch.feedback)
        args << "/feedback";
    if (relaunch.publicMode)
        args << "/public";
    if (relaunch.readOnly)
        args << "/readonly";
    if (relaunch.groupWithCm)
        args << "/groupwithcm";
    if (!relaunch.retryCopy.isEmpty())
        args << "/retry:" + nativeFilePath(relaunch.retryCopy);
}

} // namespace

QStringList editRelaunchArguments(const RelaunchedClient& relaunch) {
    QStringList args{nativeFilePath(relaunch.connectionFile), "/edit"};
    appendCarried(args, relaunch);
    return args;
}

QStringList fallbackRelaunchArguments(const RelaunchedClient& relaunch, bool savedCredentialAllowed, bool withApc) {
    QStringList args{nativeFilePath(relaunch.connectionFile)};
    if (savedCredentialAllowed)
        args << "/allowcredentialsaving";
    args << "/forceVEK" << "/fallback";
    appendCarried(args, relaunch);
    if (withApc)
        args << "/apc";
    return args;
}

unsigned autoStartOptions(const QString& text) {
    bool ok = false;
    const unsigned n = text.toUInt(&ok, 10);
    // Parsing is decimal only: "2" gives 2, while "4", "-1" and "abc" give 0.
    return ok && n <= 3 ? n : 0;
}
