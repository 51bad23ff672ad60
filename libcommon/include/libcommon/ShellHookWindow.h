// Shell-hook registration of a window (HSHELL_* notifications through "SHELLHOOK").
#pragma once

#include <windows.h>

// In a namespace because user32 exports its own BOOL RegisterShellHookWindow(HWND), which
// windows.h declares; callers write ShellHook::RegisterShellHookWindow.
namespace ShellHook {

// Registers the window with shell32's RegisterShellHook (export ordinal 181) and returns the
// number of the registered message "SHELLHOOK" that carries the notifications. Only the first
// call of a process registers a window; later calls return the same number and do nothing else.
UINT RegisterShellHookWindow(HWND window);

} // namespace ShellHook
