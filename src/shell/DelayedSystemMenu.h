#pragma once
// The system menu of PKT_POPUPSYSTEMMENU for a window that was not in the foreground: first the
// window is activated, then the tray window shows the menu when its procedure next runs, after
// the activation took effect.
//
// The request stays in the shell's own memory; only its number travels in the posted
// WM_UPDATE_FOCUS (UPDATE_POPUPMENU). Any program can post that message to the tray window, so
// its wParam is never taken for a pointer: a number the shell did not hand out is ignored.

#include <cstdint>
#include <windows.h>

struct DelayedSystemMenu {
    HWND window = nullptr;
    int x = 0;
    int y = 0;
};

// Read thread: keeps the request and posts its number to the tray window.
void PostDelayedSystemMenu(HWND window, int x, int y);
// Task thread: the request of that number, removed; false for a number not handed out.
bool TakeDelayedSystemMenu(WPARAM number, DelayedSystemMenu* menu);
