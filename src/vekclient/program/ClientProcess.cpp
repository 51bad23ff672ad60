/*
 * Starts the client process. runClientProcess registers resources and creates the QApplication.
 * runPrepared then sets the application identity, logging, COM and the taskbar id, checks the
 * locale, restores an abandoned certificate hash, offers to become the .rdp handler, and handles a
 * clear-recent request. After that it sets up the jump lists, the transport redirect, Winsock and
 * the control class. A single VekClient run gives the exit code, after which Winsock and COM are
 * shut down.
 */
#include "program/ClientProcess.h"

#include "app/control/RdpControlLibrary.h"
#include "app/credentials/SavedCredentials.h"
#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/HookProvider.h"
#include "app/startup/CommandLine.h"
#include "app/util/DefaultHandler.h"
#include "app/util/Environment.h"
#include "app/util/JumpListApp.h"
#include "app/util/JumpListItems.h"
#include "app/util/Networking.h"
#include "app/util/System.h"
#include "dialogs/options/AskDefaultDialog.h"
#include "dialogs/options/RdpHandlerIdentity.h"
#include "program/VekClient.h"
#include "resources/ClientResources.h"
#include "session/apply/FallbackCertHash.h"
#include "session/redirect/TransportExtensionsRedirect.h"

#include <libcommon/DebugLog.h>

#include <QApplication>
#include <QMessageBox>

#include <memory>
#include <objbase.h>

namespace {

// The RDP control's class.
const CLSID kControlClassId = {0x54D38BF7, 0xB1EF, 0x4479, {0x96, 0x74, 0x1B, 0xD6, 0xEA, 0x46, 0x52, 0x58}};

// Shows a modal critical box with only OK and no default button set.
void criticalBox(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.exec();
}

// The lookup handed to the hook provider returns true when a saved credential exists for host; the
// user name it finds is discarded.
bool hasSavedCredentialFor(const QString& host)
{
    QString userName;
    return findSavedCredential(host, userName);
}

// Asks only when the settings want the check and the program is not already the handler for the
// .rdp extension; answering yes makes it the default.
void askForDefaultHandler()
{
    if (!AppSettings::checkDefaultHandler(true) ||
        isDefaultRdpHandler(kRdpRegistrationName, kRdpProgId, rdpExtensionText()))
        return;
    AskDefaultDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Information"));
    if (dialog.ask(QStringLiteral("VEK Connection currently is not the default for .rdp files.\n"
                                  "Do you want to set it as your default handler now?")))
        makeDefaultRdpHandler(kRdpRegistrationName, kRdpProgId, rdpExtensionText());
}

int runPrepared(QApplication& application)
{
    // These names come before logging and settings use, since QSettings and standard paths build
    // on them.
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillmoor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("VEK-TSC"));
    installDebugMessageHandler();
    InitDebugLog(L"SOFTWARE\\Quillmoor\\VEK-TSC\\debugging", L"VEKRDC", L"Quillmoor\\VEK-RemoteApp\\logs");
    // The control is an ActiveX object, so COM is set up on this thread before its class is
    // loaded; the matching CoUninitialize runs after the client's run.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    setAppUserModelId(QStringLiteral("Quillmoor.VEK.RDC.1"));
    setEnabledCategoryNames(QStringLiteral("all"));
    GovaConfig::SystemHookProvider::setCredentialLookup(&hasSavedCredentialFor);

    // A failed locale check ends the process with 1 before any window appears.
    if (!checkLocale()) {
        qDebug() << LogMain << "Locale check failed";
        return 1;
    }
    qDebug() << LogMain << osDescription();
    qDebug() << LogMain << "1.0.713.0";
    qDebug() << LogMain << QCoreApplication::applicationFilePath();
    // A fallback run that was killed left the server's certificate hash replaced.
    FallbackCertHash::restoreAbandoned();

    askForDefaultHandler();

    // A clear-recent request is handled on its own and exits with 0 even when clearing fails; the
    // error box is the only sign of that failure.
    if (isClearRecent(QCoreApplication::arguments()) == 1) {
        JumpListApp& jumpLists = JumpListApp::instance();
        if (!jumpLists.isEnabled() || !jumpLists.clearRecent())
            criticalBox(QStringLiteral("Quillmoor VEK Remote Connection"), QStringLiteral("Could not clear recent list."));
        return 0;
    }
    initJumpLists();
    // A hook that fails to install is only logged, and the run goes on.
    if (!installTransportExtensionsRedirect())
        qDebug() << LogMain << "Failed to install hook";
    startWinsock();
    // Loads the class with an empty path; on failure it shows an error and exits with 1.
    if (!RdpControlLibrary::processLibrary().loadControlClass(QString(), kControlClassId)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                        QStringLiteral("Could not initialize ActiveX control."), QMessageBox::Ok);
        box.exec();
        return 1;
    }
    // code is declared outside the block that bounds the client's lifetime, so it can be returned
    // after the block ends.
    int code;
    {
        VekClient client;
        code = client.run(&application);
        stopWinsock();
        CoUninitialize();
    }
    return code;
}

} // namespace

int runClientProcess(int argc, char* argv[])
{
    registerClientResources();
    // Resources are registered before the QApplication is created.
    QApplication application(argc, argv);
    return runPrepared(application);
}
