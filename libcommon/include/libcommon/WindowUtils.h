// Window placement, menu dismissal and the lookup of the client's session window.
#pragma once

#include <windows.h>

// Sizes the window to at most the primary work area, centres it there, shows it at the top of
// the z-order and tries to give it the foreground (a failure is logged, not returned).
void CentreWindow(HWND window);

// Closes open menus and pop-ups, which keep the foreground and the keyboard to themselves:
// Escape (key down, then key up) to every visible topmost or tool window of the desktop.
void CloseOpenMenus();

// Closes open menus and pop-ups of other programs (CloseOpenMenus), then asks the window to pop
// up its system menu at screen point (x, y) with the undocumented message 0x313.
void ShowSystemMenuAt(HWND window, int x, int y);

// The message that pops up a window's system menu at the point in lParam.
constexpr UINT kPopupSystemMenuMessage = 0x313;

// How long CloseOpenMenus waits for each window to take one key message.
constexpr UINT kEscapeSendTimeoutMs = 500;

// The first visible top-level window of this process whose class is "TscShellContainerClass"
// (case ignored): the client's session window. When none is found this time, the window found
// by an earlier call (null the first time), kept for the whole process: callers on several
// threads take turns.
HWND FindTopLevelWindow();
