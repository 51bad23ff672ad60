// What the plug-in tells the session shell about the client in its hello reply.
#pragma once

#include <cstdint>
#include <windows.h>

// The highest NOTIFYICONDATA version the local shell shows, from shell32's DllGetVersion: 4 from
// the Windows Vista shell on (6.0 build 6000, 6.1, and later majors), else 3.
uint32_t NotifyIconVersionFor(DWORD major, DWORD minor, DWORD build);

// The start options of the hello reply: the shell's own when they carry bit 0x100 or the plug-in
// has none (256), else the plug-in's (SetAutoStartOptions).
uint32_t ChooseStartOptions(uint32_t shellOptions, int pluginOptions);

// Sets the Windows 7 flag (at each hello) and the notify-icon version (once per process).
void DetectClientCapabilities();
bool Windows7Flag();
uint32_t NotifyIconVersion();
