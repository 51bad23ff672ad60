// A relaunched client for the two-process tests: parses its own command line as the client does
// (the real standard input for "/apc", no message boxes) and writes what it found next to its own
// program file ("<program>.result"), so that the test also sees which program ran: the options, the
// server it would connect to, the server its parent's credentials are for, and the recent item its
// run would record after logon (the shell's side recorded, nothing reaches the real jump list).
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <windows.h>

#include "app/credentials/CredentialStore.h"
#include "app/settings/Items.h"
#include "app/startup/CommandLineServices.h"
#include "app/startup/StartupCommandLine.h"
#include "app/util/JumpListApp.h"
#include "app/util/JumpListItems.h"
#include "vekclient_util/RecordingShell.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class ChildServices final : public CommandLineServices {
public:
    void showUsage() override { shown += QStringLiteral("usage;"); }
    void showError(const QString& text) override { shown += text + QLatin1Char(';'); }
    bool readApcData(CredentialStore& store) override { return GetAPCData(store); }
    QString programFolder() override { return CommandLineServices::system().programFolder(); }
    QString shown;
};

// Written whole under a temporary name, then renamed: the test never reads half a result.
void report(const QString& text) {
    const QString path = QCoreApplication::applicationFilePath() + QStringLiteral(".result");
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    file.close();
    MoveFileExW(reinterpret_cast<const wchar_t*>((path + ".tmp").utf16()),
                reinterpret_cast<const wchar_t*>(path.utf16()), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int main(int argc, char** argv) {
    // Log lines would go to standard error, which may be a parent's pipe that nobody reads.
    qInstallMessageHandler(&quiet);
    QCoreApplication app(argc, argv);
    GovaConfig::Items settings;
    CommandLineOptions options;
    CredentialStore credentials;
    ChildServices services;
    const bool ok = parseCommandLine(QCoreApplication::arguments(), settings, options, credentials, services);
    // As the run records its connection after logon: under the file its command line named.
    RecordingShell shell;
    setAppUserModelId(kClientAppUserModelId);
    QStringList recent;
    if (ok) {
        UpdateSessionJumpList(nullptr, &settings, options.groupWithCm, settings.fileName());
        recent = shell.files;
        for (const ShellLink& link : shell.links)
            recent << link.arguments;
    }
    QString user;
    if (credentials.unprotectUserName())
        user = QString::fromWCharArray(credentials.userName());
    report(QStringLiteral("parse %1\nshown %2\nfile %3\nfileGiven %4\napc %5\ndirect %6\nuser %7\nserver %8\n"
                          "bound %9\nrecent %10\n")
               .arg(ok ? QStringLiteral("ok") : QStringLiteral("failed"), services.shown, settings.fileName())
               .arg(options.fileGiven ? 1 : 0)
               .arg(options.apc ? 1 : 0)
               .arg(options.directConnect ? 1 : 0)
               .arg(user, ok ? settings.value(QStringLiteral("full address")) : QString(), credentials.server(),
                    recent.join(QLatin1Char('|'))));
    return ok ? 0 : 1;
}
