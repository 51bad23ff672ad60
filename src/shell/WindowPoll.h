#pragma once
// Window tracking and polling: the table of the geometry of every top-level window that matters,
// refreshed by WindowPollTask on the task thread and sent to the client in batches.
//
// Not yet: the poll itself. WindowPollTask only yields the task thread (WindowPollCPUSleep) so
// that the message pump of the same thread keeps running.

#include <libcommon/Task.h>

// A new WindowPollTask (result always 1: run again).
Task* NewWindowPollTask();

class ClippedWindows {
public:
    // Forgets every window, so that the next poll reports every window as new (run on session
    // reconnection and whenever the connection is inactive).
    static void RemoveAll();
};
