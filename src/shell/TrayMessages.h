#pragma once
// The tray window's handlers of the hook's messages and of the system's shell-hook messages
// (task thread).

#include <windows.h>

// "WM_UPDATE_FOCUS": a tracked window moved, was minimized, created or destroyed (from the hook),
// a window vanished (from the poll), or a delayed system menu is due. The answer (1).
LRESULT OnUpdateFocusMessage(WPARAM wParam, LPARAM lParam);
// "WM_DEBUG_FOCUS": the hook's diagnostic copies (logged with debug mask bit 8). The answer (1).
LRESULT OnDebugFocusMessage(WPARAM wParam, LPARAM lParam);
// "SHELLHOOK" (wParam HSHELL_* code, lParam window). True when the answer is given here (answer
// set); false: the message goes on to the default processing.
bool OnShellHookMessage(WPARAM code, LPARAM lParam, LRESULT* answer);
// "HSHELL_WINDOWCREATED" and so on; "unknown" for other codes.
const char* ShellHookCodeName(WPARAM code);
