/*
 * Gives the bodies of the plug-in's exported functions. Most store the caller's value in the
 * session's PluginValues, or forward to the clip helper, the launch ring or the channel entry and
 * exit. They hand back the given value or the callee's result.
 */
#include "PluginExports.h"

#include "CheckSharedMemTask.h"
#include "ClipHelper.h"
#include "Plugin.h"
#include "PluginSession.h"
#include "SessionWindow.h"

#include <libcommon/DebugLog.h>
#include <libcommon/ShellHookWindow.h>

namespace plugin {

COLORREF EnableLayered(COLORREF color)
{
    PluginSession::Get().Values().RequestLayered(color);
    return color;
}

HWND RegisterTest()
{
    HWND window = FindSessionWindow();
    ShellHook::RegisterShellHookWindow(window);
    return window;
}

int SetAutoStartOptions(int options)
{
    PluginSession::Get().Values().SetAutoStartOptions(options);
    return options;
}

BOOL SetSharedMemory(SharedMemory* ring)
{
    return SetLaunchRing(ring);
}

int SetWorkareaInfo(const RECT* workArea)
{
    // A null rectangle returns 0 and leaves any earlier override in place.
    if (!workArea)
        return 0;
    PluginSession::Get().Values().SetWorkareaOverride(*workArea);
    return 1;
}

int VEKClipAll()
{
    return ClipAllExport();
}

int VEKClipNone()
{
    return ClipNoneExport();
}

int VEKGotDisconnect()
{
    return GotDisconnectExport();
}

BOOL VirtualChannelEntry(PCHANNEL_ENTRY_POINTS entryPoints)
{
    return PluginEntry(entryPoints);
}

BOOL VirtualChannelExit()
{
    return PluginExit();
}

void OnDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    // After this call the DLL gets no more thread attach or detach calls.
    DisableThreadLibraryCalls(instance);
    InitDebugLog(kSeamlessDebugKey, kSeamlessModuleName, kDefaultLogFolder);
    // At process end the other threads are gone, possibly in the middle of a log line, holding
    // the log's lock.
    if (!(reason == DLL_PROCESS_DETACH && reserved))
        VEK_LOG("DLL MAIN CALLED!\n");
    PluginSession::Get().Values().SetInstance(instance);
}

} // namespace plugin
