#include "app/startup/StartupCommandLine.h"

#include <QDir>

#include "app/credentials/CredentialStore.h"
#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/startup/CommandLine.h"
#include "app/startup/CommandLineServices.h"
#include "app/startup/RetryCopy.h"
#include "app/util/TextFunctions.h"

using GovaConfig::TypeInteger;
using GovaConfig::TypeString;

namespace {

const QString kRegistryFileName = QStringLiteral("extrasettings.dat");

QString couldNotOpen(const QString& path) {
    return QStringLiteral("Could not open ") + path + QLatin1Char('.');
}

bool parseArguments(const QStringList& arguments, GovaConfig::Items& settings, CommandLineOptions& options,
                    CredentialStore& credentials, CommandLineServices& services) {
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
                           : nativeFilePath(scan.fileName);
    qDebug() << LogMain << "using: " << fileName;
    ensureExtension(fileName, GovaConfig::rdpExtension());

    settings.setFileName(fileName);
    // After Retry, and in the own-mode fallback, the values come from the parent run's copy; the
    // named file need not exist then (a run with only a server on its command line named none).
    const bool fromCopy = loadRetryCopy(settings, options.retryCopy, fileName);
    if (!fromCopy && options.fallback && !options.retryCopy.isEmpty()) {
        // The fallback connects at once, with the parent's credentials and without the
        // redirection warning, from what its parent checked: the user's file may have been
        // replaced since and is never read in the copy's place.
        services.showError(couldNotOpen(options.retryCopy));
        return false;
    }
    if (!fromCopy && !settings.load()) {
        if (options.fileGiven && !options.create) {
            services.showError(couldNotOpen(fileName));
            return false;
        }
        settings.applyAutoValues();
    }
    // What a parent captured was typed into the prompt of the server it checked, which its copy
    // names; without such a copy the credentials are for no server and fill no prompt.
    if (options.apc && fromCopy)
        credentials.bindToServer(hostOfAddress(settings.value(QStringLiteral("full address"))));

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

} // namespace

bool parseCommandLine(const QStringList& arguments, GovaConfig::Items& settings, CommandLineOptions& options,
                      CredentialStore& credentials, CommandLineServices& services) {
    options = CommandLineOptions();
    const bool parsed = parseArguments(arguments, settings, options, credentials, services);
    // A copy of a parent's settings is read once, here; it goes whatever became of the parse (no
    // credentials on standard input, no description file), so that no way out leaves it behind.
    removeRetryCopy(options.retryCopy);
    return parsed;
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
