// The client's session window as the plug-in sees it: found by class, subclassed at the first
// work-area packet, and its subclass procedure, which runs the plug-in's window work on the
// session window's thread.
#pragma once

#include <windows.h>

// Private messages the plug-in posts to the session window.
constexpr UINT WM_PLUGIN_ACTIVATE_LOCAL = 0x501; // wParam: the remote window that became active
constexpr UINT WM_PLUGIN_FOREGROUND = 0x502;     // give the session window the foreground
constexpr UINT WM_PLUGIN_SET_TASKBAR = 0x503;    // activate the active window's taskbar button
// Task thread 1 never calls the session window synchronously (the window's thread may be waiting
// for task thread 1 to stop): it hands this work to the window's thread instead.
constexpr UINT WM_PLUGIN_APPLY_CLIP = 0x510;     // apply the region and show state computed last
constexpr UINT WM_PLUGIN_DISCONNECT_OK = 0x511;  // the shell's answer to PKT_DISCONNECT

// Timers set on the session window.
constexpr UINT_PTR kTaskbarAliveTimerId = 553311;
constexpr UINT kTaskbarAliveTimerMs = 250;
constexpr UINT_PTR kIdleTimerId = 443322;

// The first visible top-level "TscShellContainerClass" window of this process, or while it is
// hidden the last one found. Callable from any thread.
HWND FindSessionWindow();

// Installs SessionWindowProc, only the first time in the process; later calls keep the first
// previous procedure. True when it installed it now.
bool InstallSessionWindowSubclass(HWND window);
bool IsSessionWindowSubclassed();

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
