#pragma once
// Activation in both directions. A window of the session that becomes active is reported to the
// client (PKT_WINDOW_ACTIVATE), so that it activates the matching local window; a window the
// client activates is made the foreground window here, which Windows refuses to a process that is
// not in the foreground itself: the shell retries and asks the hook inside the foreground
// window's thread to do it (WM_SEAMLESS_FOCUS).

#include <windows.h>

// PKT_WINDOW_ACTIVATE to the client.
void SendWindowActivate(HWND window);

// Makes the window the foreground window: closes open menus (Escape to topmost and tool windows),
// then up to 100 attempts of SetForegroundWindow, each followed by WM_SEAMLESS_FOCUS to the
// foreground window and a sleep of 2 x attempt ms (about 9.9 s in all). 1 success, 0 failure.
// Runs on the read thread (PKT_WINDOW_ACTIVATE, PKT_POPUPSYSTEMMENU).
int SetForegroundWindowWithRetry(HWND window);

constexpr int kForegroundAttempts = 100;
