// VekSeamless.dll: the client's virtual-channel plug-in. The RDP control loads it by path and calls
// VirtualChannelEntry; vekclient links against it and calls the other exports. Both reach the same
// loaded module, so the channel code and the exports share one set of process-wide objects.
//
// The exports are __stdcall and exported under their plain names (ordinals 1 to 10 in the
// alphabetical order of the names) for both architectures.
#pragma once

#include <windows.h>
#ifndef _stdcall
#define _stdcall __stdcall // cchannel.h spells it the GNU way; the build is strict C++17
#endif
#include <cchannel.h>

class SharedMemory;

#ifdef __cplusplus
extern "C" {
#endif

// Requests the layered mode with this colour key and returns the colour; 0x1000000 or more means
// "use the session shell's background colour".
COLORREF WINAPI EnableLayered(COLORREF color);
// Registers the session window as shell-hook window and returns it.
HWND WINAPI RegisterTest();
// Start options for the hello reply; 256 means unset. Returns the options.
int WINAPI SetAutoStartOptions(int options);
// Hands the launch-request ring to the plug-in (null takes it back). Returns the ReleaseMutex
// result of the ring mutex.
BOOL WINAPI SetSharedMemory(SharedMemory* ring);
// The work area sent to the session instead of the local one; null changes nothing and gives 0.
int WINAPI SetWorkareaInfo(const RECT* workArea);
// Window regions of the session window; each returns SetWindowRgn's result.
int WINAPI VEKClipAll();
int WINAPI VEKClipNone();
int WINAPI VEKGotDisconnect();
// The plug-in interface of the RDP client. FALSE only for a missing or short entry-point table.
BOOL VCAPITYPE VirtualChannelEntry(PCHANNEL_ENTRY_POINTS entryPoints);
// Stops the plug-in; harmless when repeated. Returns the ReleaseMutex result of the exit mutex.
BOOL WINAPI VirtualChannelExit();

#ifdef __cplusplus
}
#endif
