/*
 * Builds relaunch command lines and starts the new process, either detached or through a pipe
 * server that carries credentials.
 */
#include "app/startup/Relaunch.h"

#include <QFileInfo>
#include <QProcess>

#include "app/credentials/AnonymousPipeServer.h"
#include "app/credentials/ApcData.h"
#include "app/credentials/CredentialStore.h"
#include "app/log/LogCategory.h"
#include "app/util/TextFunctions.h"

// Each argument goes through quoteIfNeeded separately and the results are joined with single
// spaces, since the credential relaunch takes one text rather than a list.
QString relaunchArgumentText(const QStringList& arguments) {
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << quoteIfNeeded(argument, true);
    return quoted.join(QLatin1Char(' '));
}

bool relaunchDetached(const QString& program, const QStringList& arguments) {
    // QProcess quotes the program and every argument with a blank itself.
    const bool started = QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    if (!started)
        qDebug() << LogMain << "Could not relaunch" << program;
    return started;
}

bool relaunchWithData(const QString& program, const QStringList& arguments, CredentialStore& store) {
    AnonymousPipeServer pipe;
    return relaunchWithCredentials(pipe, program, relaunchArgumentText(arguments), store);
}
