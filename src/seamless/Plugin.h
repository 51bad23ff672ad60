// The plug-in's entry and exit, its set-up and the receive hook that moves every packet onto task
// thread 1 (what they start and stop is held by the session state, PluginSession.h).
#pragma once

#include "PluginSession.h"
#include "TaskThreadSlot.h"

#include <libcommon/Connection.h>

#include <cstdint>
#include <windows.h>
#ifndef _stdcall
#define _stdcall __stdcall // cchannel.h spells it the GNU way; the build is strict C++17
#endif
#include <cchannel.h>

class Config;

// Registry path words of the plug-in's settings: HKCU\Software\Quillmoor\VEK-RemoteApp\Client.
constexpr const char kPluginCompany[] = "Quillmoor";
constexpr const char kPluginProduct[] = "VEK-RemoteApp";
constexpr const char kPluginSettingsKey[] = "Client";

// Mode of the channel connection: a receiving thread, stopped at Close.
constexpr uint32_t kClientConnectionMode = Connection::kModeReceive | Connection::kModeStopOnClose;
constexpr DWORD kTaskThreadIdleWaitMs = 100;
// How long VirtualChannelExit waits for each task thread to end.
constexpr DWORD kTaskThreadStopWaitMs = 10000;

// VirtualChannelEntry: FALSE only for a missing or short entry-point table (refused before
// anything is started), else TRUE whatever the set-up achieved.
BOOL PluginEntry(PCHANNEL_ENTRY_POINTS entryPoints);
// VirtualChannelExit: the ReleaseMutex result of the exit mutex. Repeating it is harmless, and
// concurrent calls run one after the other.
BOOL PluginExit();

// Reads the settings and makes the channel connection.
void Setup();
// The connection of class ConnectionType + "Client", initialised with the receive hook; null after
// a "Connection.Alloc" or "Connection.Init" report. Stores it as the channel connection.
Connection* CreateClientConnection(TaskThreadSlot& thread, Config* config, uint32_t mode, ClientCallbackPair* pair);
// The receive callback given to Connection::Init (runs on the channel's dispatcher thread): hands
// the packet (null for one of another version) to the pair's thread as a CallbackTask.
void OnChannelPacket(Packet* packet, void* pair);
