// Activation between the remote windows, their taskbar buttons (VekDwh's dummy windows) and the
// local programs. Everything here runs on the session window's thread, except
// ActivateTaskbarWindow, which task thread 1 also calls.
#pragma once

#include <cstdint>
#include <windows.h>

class ActivationState {
public:
    // Packets to the shell, each only when there is a channel connection; true when sent.
    static bool NotifyMinimize(uint32_t remoteWindow, uint32_t code); // 1 minimize, 2 restore
    static bool NotifyClose(uint32_t remoteWindow);
    static bool NotifyPopupSystemMenu(uint32_t remoteWindow, int32_t x, int32_t y);
    static bool NotifyActivate(uint32_t remoteWindow);
    static bool NotifyDeactivateAll();
    // SetForegroundWindow with a log line of the outcome.
    static bool SetForeground(HWND window);

    // The tray-operation state: 0 none, 1 after one right-button press on a mirrored tray icon or
    // one loss of activation of the session window, 2 after a second such event in a row.
    static void OnTrayRightButtonDown();
    static int TrayOperationState();
};

// "VEKRDCDUMMYWINMSG" codes 5 to 9 from VekDwh for the dummy window of the id.
void OnDummyWindowAction(uint16_t code, uint16_t id, LPARAM lParam);
// WM_PLUGIN_ACTIVATE_LOCAL: the shell reported the activation of this remote window.
void OnPluginActivateLocal(uint32_t remoteWindow);
// WM_PLUGIN_FOREGROUND.
void OnPluginForeground(HWND sessionWindow);
// WM_ACTIVATEAPP and WM_NCACTIVATE of the session window (both then go to its own procedure).
void OnSessionActivateApp(WPARAM wParam, LPARAM lParam);
void OnSessionNcActivate(WPARAM wParam);

// Puts the dummy window directly below the session window in Z order (the occlusion test of the
// clip region relies on it) and activates its taskbar button; true when the button was activated.
bool ActivateTaskbarWindow(HWND dummyWindow);
// After the last remote window lost activation: the next local top-level window below the
// plug-in's own windows gets the foreground (else the taskbar).
void ActivateNextTop();

bool IsThreadOfProcess(DWORD threadId, DWORD processId);
// The thread of the local taskbar's window ("Shell_TrayWnd").
bool IsTaskbarThread(DWORD threadId);
