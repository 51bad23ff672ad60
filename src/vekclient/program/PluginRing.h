#pragma once
// The launch-request ring of this process: one ring object, handed to the seamless plug-in before
// an own-mode session, written by the run loop and later by the session window, taken back when
// the session is disconnected.
#include <QString>

#include <windows.h>

class SharedMemory;
namespace GovaConfig { class Items; }

// The plug-in's exports the run loop calls; the real ones unless a test gives its own.
struct PluginCalls {
    int(WINAPI* setWorkareaInfo)(const RECT* workArea);
    int(WINAPI* setAutoStartOptions)(int options);
    BOOL(WINAPI* setSharedMemory)(SharedMemory* ring);
};
const PluginCalls& realPluginCalls();

// The one ring object of the process (never null); made on the first call.
SharedMemory* GetPluginSharedMemory();
// Takes the ring back from the plug-in, then closes its view and mapping. Always true.
bool ClosePluginSharedMemory(const PluginCalls& plugin = realPluginCalls());

// The ring's name: the name the server resolves to and the client process. Each client process
// has a ring of its own: a client that connects on its own while another client of the same
// server still runs must not write its launch into that client's ring (whose session may be
// ending), since the plug-in of that process is the ring's only reader.
QString pluginRingName(const QString& fullAddress, unsigned long processId);

// Prepares the plug-in before an own-mode session: the span work area, the auto-start options, and
// the ring with launchFile as its first record: the copy of the connection that the client wrote
// after its checks (never the file the user named, which may change before the plug-in reads it);
// empty when there is none, and then nothing is launched. True when the plug-in received the ring,
// or when the connection is no RemoteApp connection; false when the ring could not be made or a
// mapping of its name already existed (nothing is written into a ring this process did not make).
bool NotifyClientDLL(const GovaConfig::Items& settings, const QString& launchFile,
                     const PluginCalls& plugin = realPluginCalls());
