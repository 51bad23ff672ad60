// The bodies of the plug-in's exports (PluginMain.cpp only forwards to them), kept in the plug-in's
// static library so that tests reach them without loading the DLL.
#pragma once

#include <windows.h>
#ifndef _stdcall
#define _stdcall __stdcall
#endif
#include <cchannel.h>

class SharedMemory;

namespace plugin {

COLORREF EnableLayered(COLORREF color);
HWND RegisterTest();
int SetAutoStartOptions(int options);
BOOL SetSharedMemory(SharedMemory* ring);
int SetWorkareaInfo(const RECT* workArea);
int VEKClipAll();
int VEKClipNone();
int VEKGotDisconnect();
BOOL VirtualChannelEntry(PCHANNEL_ENTRY_POINTS entryPoints);
BOOL VirtualChannelExit();

// DllMain's work for every reason: logging set up once, the instance kept.
void OnDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

} // namespace plugin
