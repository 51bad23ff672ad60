#pragma once
// The state a client reports to the connection manager that started it ("/feedback"): one
// character at the start of the manager's feedback segment.
#include <QChar>

struct CommandLineOptions;

// Nothing unless feedback was requested. A segment that cannot be attached or locked ends the
// feedback for the rest of the process. The segment belongs to the manager, so every byte written
// is checked against its real size.
void writeFeedbackState(CommandLineOptions* options, QChar state);
