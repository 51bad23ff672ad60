#include "app/startup/StartupCommandLine.h"

#include <QDir>
#include <QFileInfo>

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/startup/CommandLine.h"
#include "app/startup/CommandLineServices.h"
#include "app/startup/RetryCopy.h"

using GovaConfig::TypeInteger;
using GovaConfig::TypeString;

namespace {

const QString kRegistryFileName = QStringLiteral("extrasettings.dat");

QString couldNotOpen(const QString& path) {
    return QStringLiteral("Could not open ") + path + QLatin1Char('.');
}

} // namespace

bool parseCommandLine(const QStringList& arguments, GovaConfig::Items& settings, CommandLineOptions& options,
                      CredentialStore& credentials, CommandLineServices& services) {
    options = CommandLineOptions();
    ArgumentScan scan;
    if (!scanArguments(arguments, options, scan)) {
        if (scan.showUsage)
            services.showUsage();
        return false;
    }
    const QString registryFile = scan.registryFile.isEmpty()
                                     ? services.programFolder() + QDir::separator() + kRegistryFileName
                                     : scan.registryFile;

    if (options.apc && !services.readApcData(credentials)) {
        services.showError(QStringLiteral("Could not perform VEK RemoteApp fallback - APC error. Please try again."));
        return false;
    }

    if (!settings.loadRegistry(registryFile)) {
        services.showError(couldNotOpen(registryFile));
        return false;
    }
    qDebug() << LogMain << "Loaded registry from " << registryFile;

    QString fileName = scan.fileName.isEmpty()
                           ? GovaConfig::defaultRdpFilePath()
                           : QDir::toNativeSeparators(QFileInfo(scan.fileName).absoluteFilePath());
    qDebug() << LogMain << "using: " << fileName;
    ensureExtension(fileName, GovaConfig::rdpExtension());

    settings.setFileName(fileName);
    // After Retry the values come from the failed run's copy; the named file need not exist then
    // (a run with only a server on its command line named none).
    if (!loadRetryCopy(settings, options.retryCopy, fileName) && !settings.load()) {
        if (options.fileGiven && !options.create) {
            services.showError(couldNotOpen(fileName));
            return false;
        }
        settings.applyAutoValues();
    }

    const QString address = settings.value(QStringLiteral("full address"));
    const bool blankAddress = GovaConfig::isNotSet(address) || address.trimmed().isEmpty();
    options.directConnect = !options.create && options.fileGiven && !scan.edit && !blankAddress;

    if (options.feedback) {
        // The connection manager keys its feedback segment by the file's absolute path.
        options.feedbackKey = fileName;
        options.fileGiven = false;
    }
    return true;
}

void applyCommandLine(GovaConfig::Items& settings, CommandLineOptions& options) {
    QString row;
    const bool sized = options.width != -1 && GovaConfig::resolutionIndex(options.width, options.height, &row);
    if (sized) {
        settings.setValue("desktopwidth", TypeInteger, QString::number(options.width));
        settings.setValue("desktopheight", TypeInteger, QString::number(options.height));
        settings.setValue("screen mode", TypeInteger, "1");
    } else if (options.multimon) {
        settings.setValue("use multimon", TypeInteger, "1");
    } else if (options.span) {
        settings.setValue("span monitors", TypeInteger, "1");
    } else if (options.fullscreen) {
        settings.setValue("VEKResolution", TypeInteger, "12");
        // The resolution hook derives "VEKResolution" from the screen mode again when the
        // connection is prepared: without the mode the row alone would be undone.
        settings.setValue("screen mode", TypeInteger, "2");
    }

    if (!options.server.isEmpty()) {
        settings.setValue("full address", TypeString, options.server);
        settings.setValue("username", TypeString, QString());
        options.directConnect = true;
    }
    if (options.admin)
        settings.setValue("ConnectToAdministerServer", TypeInteger, "1");

    if (options.publicMode) {
        // Public mode holds on every path, not only when the dialog runs its hooks: no stored
        // user name, no persistent bitmap cache, no credential saving.
        settings.applyHook(QStringLiteral("hook_public_mode"), true);
    } else {
        settings.removeValue(QStringLiteral("PublicMode"));
    }
}
