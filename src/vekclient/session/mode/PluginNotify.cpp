/*
 * Encodes an .rdp path as one launch-request record and writes it to the shared-memory ring with a
 * bounded wait. Each outcome is mapped to a NotifyResult, which notifyResultName turns into text
 * for the log.
 */
#include "session/mode/PluginNotify.h"

#include "app/log/LogCategory.h"

#include <libcommon/LaunchRequestRing.h>
#include <libcommon/SharedMemory.h>

#include <string>

const char* notifyResultName(NotifyResult result)
{
    switch (result) {
    case NotifyResult::Written: return "written";
    case NotifyResult::NoRing: return "no ring";
    case NotifyResult::Refused: return "refused";
    case NotifyResult::TimedOut: return "timed out";
    }
    return "?";
}

NotifyResult NotifyClientPlugin(SharedMemory* ring, const QString& path, int timeoutMs)
{
    if (!ring || !ring->IsOpen())
        return NotifyResult::NoRing;
    qDebug() << LogMain << "Notifying Client DLL (consecutive)";

    std::string record;
    if (!EncodeLaunchRequest(path.toStdWString(), &record)) {
        qDebug() << LogMain << "Launch request refused (empty, or longer than the ring's record):"
                 << path.size() << "characters";
        return NotifyResult::Refused;
    }
    // Never wait for ever: the caller is the user-interface thread, and a ring whose reader is gone
    // stays full.
    if (timeoutMs < 0)
        timeoutMs = kNotifyTimeoutMs;
    // Only a result of 1 counts as written; any other value from Write is reported as TimedOut.
    // Example: a negative timeoutMs has already become 2000 here.
    if (ring->Write(record.data(), static_cast<uint32_t>(record.size()), timeoutMs) != 1) {
        qDebug() << LogMain << "Launch request not written: the ring stayed full for" << timeoutMs << "ms";
        return NotifyResult::TimedOut;
    }
    return NotifyResult::Written;
}
