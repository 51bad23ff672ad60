// VekSeamless.dll's entry point and exports: a thin layer over the plug-in's library.
#include "PluginExports.h"

#include <seamless/VekSeamless.h>

// Always returns TRUE, so the DLL load never fails because of OnDllMain.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    plugin::OnDllMain(instance, reason, reserved);
    return TRUE;
}

extern "C" {

// Each export has C linkage and only forwards to the function of the same name in namespace
// plugin, passing its arguments and result unchanged.
COLORREF WINAPI EnableLayered(COLORREF color)
{
    return plugin::EnableLayered(color);
}

HWND WINAPI RegisterTest()
{
    return plugin::RegisterTest();
}

int WINAPI SetAutoStartOptions(int options)
{
    return plugin::SetAutoStartOptions(options);
}

BOOL WINAPI SetSharedMemory(SharedMemory* ring)
{
    return plugin::SetSharedMemory(ring);
}

int WINAPI SetWorkareaInfo(const RECT* workArea)
{
    return plugin::SetWorkareaInfo(workArea);
}

int WINAPI VEKClipAll()
{
    return plugin::VEKClipAll();
}

int WINAPI VEKClipNone()
{
    return plugin::VEKClipNone();
}

int WINAPI VEKGotDisconnect()
{
    return plugin::VEKGotDisconnect();
}

// VCAPITYPE is the calling convention that cchannel.h gives the channel entry point.
BOOL VCAPITYPE VirtualChannelEntry(PCHANNEL_ENTRY_POINTS entryPoints)
{
    return plugin::VirtualChannelEntry(entryPoints);
}

BOOL WINAPI VirtualChannelExit()
{
    return plugin::VirtualChannelExit();
}

} // extern "C"
