// Activation between the remote windows, their taskbar buttons (VekDwh's dummy windows) and the
// local programs; everything here runs on the session window's thread.
#pragma once

#include <cstdint>
#include <windows.h>

// "VEKRDCDUMMYWINMSG" codes 5 to 9 from VekDwh for the dummy window of the id.
void OnDummyWindowAction(uint16_t code, uint16_t id, LPARAM lParam);
// WM_PLUGIN_ACTIVATE_LOCAL: the shell reported the activation of this remote window.
void OnPluginActivateLocal(uint32_t remoteWindow);
// WM_PLUGIN_FOREGROUND.
void OnPluginForeground(HWND sessionWindow);
// WM_ACTIVATEAPP and WM_NCACTIVATE of the session window (both then go to its own procedure).
void OnSessionActivateApp(WPARAM wParam, LPARAM lParam);
void OnSessionNcActivate(WPARAM wParam);
