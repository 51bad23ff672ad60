/*
 * Writes one state character into the connection manager's feedback segment. options->feedback is
 * cleared while the write is attempted and restored only on success, so a failed attach or lock
 * turns feedback off for good.
 */
#include "program/FeedbackState.h"

#include "app/log/LogCategory.h"
#include "app/startup/CommandLineOptions.h"
#include "dialogs/logon/ConnectionManagerFeedback.h"

void writeFeedbackState(CommandLineOptions* options, QChar state)
{
    if (!options->feedback)
        return;
    options->feedback = false;
    ConnectionManagerFeedback segment;
    if (!segment.attach(options->feedbackKey)) {
        qDebug() << LogMain << "Feedback segment not attached";
        return;
    }
    if (!segment.writeState(state.toLatin1())) {
        qDebug() << LogMain << "Feedback segment not locked";
        return;
    }
    options->feedback = true;
}
