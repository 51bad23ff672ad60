#include "program/VekClient.h"

#include "app/control/RdpControlLibrary.h"
#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/SettingTypes.h"
#include "app/startup/CommandLineServices.h"
#include "app/startup/Relaunch.h"
#include "app/startup/RetryCopy.h"
#include "app/startup/RunDecisions.h"
#include "app/startup/StartupCommandLine.h"
#include "app/rdp/LaunchCopy.h"
#include "app/util/JumpListItems.h"
#include "app/util/TextFunctions.h"
#include "app/credentials/SavedCredentials.h"
#include "dialogs/logon/LogonDialog.h"
#include "program/FeedbackState.h"
#include "program/HandOverFeedback.h"
#include "program/PluginRing.h"
#include "session/registry/SessionRegistry.h"
#include "session/window/CHostActiveXModule.h"
#include "session/window/HandOver.h"
#include "session/window/SessionServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QtPlugin>

#include <windows.h>

namespace {

const wchar_t kCorruptedText[] = L"This RDP File is corrupted. The remote connection cannot be started.";
const wchar_t kCorruptedTitle[] = L"Quillmoor VEK Remote Desktop Connection";

int messageBox(const QString& text, const QString& title, UINT type)
{
    return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()),
                       reinterpret_cast<const wchar_t*>(title.utf16()), type);
}

void criticalBox(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

} // namespace

VekClient::VekClient()
{
    // The credential dialogs' capture fills and reads this run's store.
    setProcessCredentialStore(&credentials);
}

VekClient::~VekClient()
{
    setProcessCredentialStore(nullptr);
}

void VekClient::endDialog()
{
    if (dialog)
        dialog->commDone();
}

int VekClient::run(QApplication* app)
{
    application = app;
    if (!parseCommandLine(QCoreApplication::arguments(), settings, options, credentials, CommandLineServices::system()))
        return 1;
    dialog = nullptr;
    module = nullptr;
    applyCommandLine(settings, options);
    namedFile = settings.fileName();

    static SessionRegistry registry;
    if (!options.directConnect)
        dialog = new LogonDialog(options);
    // Later launch requests of the session go to the plug-in through this process's ring.
    SessionServices services = SessionServices::system();
    services.useLaunchRing(GetPluginSharedMemory(), [] { ClosePluginSharedMemory(); });
    services.preparePluginForOwnMode = [this] { NotifyClientDLL(settings, launchFile); };
    // A session started from the dialog may run from a temporary copy, removed when this run
    // ends: the recent item names the user's file.
    services.updateJumpList = [this](HWND window, const GovaConfig::Items* session, bool groupWithCm, bool) {
        UpdateSessionJumpList(window, session, groupWithCm, namedFile);
    };
    module = new CHostActiveXModule(RdpControlLibrary::processLibrary(), registry, services);

    if (settings.hasSignature() && !settings.verifySignature()) {
        MessageBoxW(nullptr, kCorruptedText, kCorruptedTitle, MB_ICONERROR | MB_SETFOREGROUND);
        delete dialog;
        return 0;
    }

    if (dialog) {
        if (!dialog->setConfig(&settings)) {
            dialog->commDone();
            delete dialog;
            delete module;
            return 1;
        }
        if (!dialog->runModal()) {
            dialog->commDone();
            delete dialog;
            delete module;
            return 0;
        }
        namedFile = dialog->namedFile();
        temporaryFile = dialog->temporaryFile();
    } else {
        for (const char* hook : {"hook_resolution", "hook_remoteapplicationmode", "hook_credentials"})
            settings.applyHook(QLatin1String(hook), true);
        for (const char* hook : {"hook_resolution", "hook_performanceflags", "hook_redirectdrives",
                                 "hook_remoteapplicationmode", "hook_credentials", "hook_multimonitor",
                                 "hook_workingdirectory"})
            settings.applyHook(QLatin1String(hook), false);
        if (options.allowCredentialSaving)
            settings.setValue(QStringLiteral("AllowCredentialSaving"), GovaConfig::TypeInteger, QStringLiteral("1"));
        // The credentials hook and the option above may have allowed saving again: a public
        // connection stores nothing, on this path as in the dialog.
        if (options.publicMode)
            settings.applyHook(QStringLiteral("hook_public_mode"), true);
        writeFeedbackState(&options, QLatin1Char('2'));
    }

    const ModeDecision mode = decideMode(AppSettings::seamlessMode(), settings.value(QStringLiteral("_connection type")),
                                         settings.value(QStringLiteral("VEKSeamlessMode")), options.forceVEK);
    // Without its copy the launch goes nowhere: it ends as an unusable registry does.
    int n = 2;
    if (prepareLaunchFile()) {
        // The hand-over may wait for the running client: the user sees the connecting dialog meanwhile.
        HandOverFeedback feedback;
        feedback.server = settings.value(QStringLiteral("full address"));
        feedback.cancel = [] { registry.cancelJoin(); };
        n = HandOverToRunningSession(&settings, mode.own, registry, launchFile,
                                     [&feedback](const std::function<int()>& open, bool& cancelled) {
                                         return feedback.run(open, cancelled);
                                     });
    }
    qDebug() << LogMain << "nCode:" << n;

    if (n == int(HandOverAnswer::ConnectHere)) {
        if (mode.own)
            NotifyClientDLL(settings, launchFile);
        module->RunSession(&settings, mode.own, &options);
        qDebug() << LogMain << "session done";
        CMainWindow& window = module->window();
        SessionResults results;
        results.lastDisconnectReason = window.m_lastDisconnectReason;
        results.disconnectText = window.m_disconnectText;
        results.remoteAppErrorText = window.m_remoteAppErrorText;
        results.userCancelled = window.m_userCancelled;
        results.tryingTsRemoteApp = window.NeedsRemoteAppFallback();
        qDebug() << LogMain << results.lastDisconnectReason << results.disconnectText << results.remoteAppErrorText;

        // The session is over: a launch made while a box below waits for the user must not wait
        // for this process to take it.
        registry.detach();
        reportAfterSession(decideAfterSession(mode.mode, results));
    } else if (n == int(HandOverAnswer::HandedOver)) {
        // The serving client's plug-in reads the copy later, and that client removes it then.
        if (mode.own) {
            if (launchFile == temporaryFile)
                temporaryFile.clear();
            launchCopy.clear();
        }
        endDialog();
    } else if (n == int(HandOverAnswer::Cancelled)) {
        // Cancelled before the running client took the launch: as a connection the user cancelled.
        SessionResults cancelled;
        cancelled.userCancelled = true;
        reportAfterSession(decideAfterSession(mode.mode, cancelled));
    } else {
        criticalBox(QStringLiteral("Error"), QStringLiteral("Failed to start remote application. Please try again."));
    }
    if (!temporaryFile.isEmpty())
        QFile::remove(temporaryFile);
    if (!launchCopy.isEmpty())
        QFile::remove(launchCopy);
    delete dialog;
    dialog = nullptr;
    return 0;
}

bool VekClient::prepareLaunchFile()
{
    launchFile.clear();
    if (settings.value(QStringLiteral("_connection type")) != QLatin1String("1"))
        return true;
    // The logon dialog's connect has just written such a copy from these settings.
    if (!temporaryFile.isEmpty() && settings.fileName() == temporaryFile) {
        launchFile = temporaryFile;
        return true;
    }
    launchCopy = writeLaunchCopy(settings);
    launchFile = launchCopy;
    return !launchFile.isEmpty();
}

void VekClient::reportAfterSession(const AfterSession& after)
{
    switch (after.action) {
    case AfterSessionAction::AskRemoteAppError:
        if (messageBox(after.boxText, QStringLiteral("TS RemoteApp Error"),
                       MB_RETRYCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) == IDRETRY)
            editRelaunch();
        else
            endDialog();
        break;
    case AfterSessionAction::AskDisconnectError:
        if (messageBox(after.boxText, QStringLiteral("Error"), MB_RETRYCANCEL | MB_ICONERROR | MB_SETFOREGROUND) ==
            IDRETRY)
            editRelaunch();
        else
            endDialog();
        break;
    case AfterSessionAction::FallbackRelaunch:
        qDebug() << LogMain << "RemoteApp - needing fallback";
        fallbackRelaunch();
        break;
    case AfterSessionAction::End:
        endDialog();
        break;
    }
}

RelaunchedClient VekClient::relaunchedClient()
{
    // The user's file alone would lose what this run had: the dialog's edits live only in the
    // temporary copy (removed at the end of this run) and the command line's overrides in no file
    // at all; a run with only a server names the default file, which it never wrote. And the
    // user's file may have changed since this run checked it.
    RelaunchedClient relaunch;
    relaunch.connectionFile = namedFile;
    relaunch.retryCopy = writeRetryCopy(settings);
    relaunch.feedback = options.feedback;
    relaunch.publicMode = options.publicMode;
    relaunch.readOnly = options.readOnly;
    relaunch.groupWithCm = options.groupWithCm;
    return relaunch;
}

void VekClient::editRelaunch()
{
    const RelaunchedClient relaunch = relaunchedClient();
    if (relaunchDetached(QCoreApplication::applicationFilePath(), editRelaunchArguments(relaunch)))
        return;
    removeRetryCopy(relaunch.retryCopy);
    criticalBox(QStringLiteral("Error"), QStringLiteral("Could not relaunch application"));
}

void VekClient::fallbackRelaunch()
{
    QString userName;
    const bool savedAllowed =
        findSavedCredential(hostOfAddress(settings.value(QStringLiteral("full address"))), userName) &&
        settings.value(QStringLiteral("AllowCredentialSaving")) == QLatin1String("1");
    const bool withApc = credentials.has(CredentialStore::ProtectedUserName | CredentialStore::ProtectedPassword);
    // The new client connects at once, without a dialog and without the redirection warning, with
    // the password captured here: only from the settings this run checked, never from the user's
    // file, which may have been replaced since (a file on a share, in a download folder).
    const RelaunchedClient relaunch = relaunchedClient();
    if (!relaunch.retryCopy.isEmpty()) {
        const QStringList arguments = fallbackRelaunchArguments(relaunch, savedAllowed, withApc);
        const QString program = QCoreApplication::applicationFilePath();
        if (withApc ? relaunchWithData(program, arguments, credentials) : relaunchDetached(program, arguments))
            return;
        removeRetryCopy(relaunch.retryCopy);
    }
    if (withApc)
        criticalBox(QStringLiteral("Error"), QStringLiteral("Could not launch fallback to VEK RemoteApp. Please try again."));
    else
        criticalBox(QStringLiteral("Error"), QStringLiteral("Could not relaunch application"));
}
