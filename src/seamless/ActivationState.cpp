#include "ActivationState.h"

#include <libcommon/DebugLog.h>

void OnDummyWindowAction(uint16_t code, uint16_t id, LPARAM)
{
    VEK_LOG("VEKRDCDUMMYWINMSG code %u for ID=%u: not handled yet\n", static_cast<unsigned>(code),
            static_cast<unsigned>(id));
}

void OnPluginActivateLocal(uint32_t remoteWindow)
{
    VEK_LOG("WM_PLUGIN_ACTIVATE_LOCAL 0x%lx: not handled yet\n", static_cast<unsigned long>(remoteWindow));
}

void OnPluginForeground(HWND)
{
    VEK_LOG("WM_PLUGIN_FOREGROUND: not handled yet\n");
}

void OnSessionActivateApp(WPARAM, LPARAM)
{
}

void OnSessionNcActivate(WPARAM)
{
}
