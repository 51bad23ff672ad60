#pragma once
// The window poll: WindowPollTask refreshes the ClippedWindows table from all top-level windows
// every WindowPollSleep ms (at most one batch every WindowPollSleepMin ms) and sends the table when
// anything in it changed. The hook makes the next run poll at once (the last poll tick set to 0)
// when a tracked window moves, is resized or minimized, so the poll can stay slow while moves stay
// smooth.

#include "ClippedWindows.h"

#include <libcommon/Task.h>

// A new WindowPollTask (result always 1: run again).
Task* NewWindowPollTask();

// One run of the poll, as WindowPollTask does it (task thread).
void RunWindowPoll();
// Milliseconds until the next run of WindowPollTask would poll: 0 when a poll is due now (the last
// poll tick was set to 0, or WindowPollSleep has passed), later while the last batch is less than
// WindowPollSleepMin old. Without an active connection, WindowPollSleep.
DWORD MillisecondsToNextPoll();
