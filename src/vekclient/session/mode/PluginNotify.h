#pragma once
// Hands one launch request (the path of an .rdp file) to the plug-in through the launch-request
// ring. The session window calls it from its launch-request timer on the user-interface thread, so
// a ring that stays full (its reader gone) must not block the window: the write waits a bounded
// time and the outcome is reported.
#include <QString>

class SharedMemory;

enum class NotifyResult {
    Written,   // the record is in the ring
    NoRing,    // no ring, or the ring is not open: nothing written
    Refused,   // empty path, or its record exceeds kLaunchRequestMaxBytes: nothing written
    TimedOut,  // every slot stayed taken for the whole time-out: nothing written
};

// The longest a notification waits for a free slot. The plug-in takes a record about every 10 ms,
// so a ring with a living reader frees a slot long before.
constexpr int kNotifyTimeoutMs = 2000;

// Logs "Notifying Client DLL (consecutive)" (category Main) and writes the path's record
// (LaunchRequestRing.h: Latin-1 when every character fits, else UTF-8 marked by its byte-order
// mark). A failure is logged (category Main) and returned.
NotifyResult NotifyClientPlugin(SharedMemory* ring, const QString& path, int timeoutMs = kNotifyTimeoutMs);
const char* notifyResultName(NotifyResult result);
