// The end of a seamless session on the client: the idle timer's quit questions to the session
// window, the disconnect request to the shell and its answer, and the plug-in's own exit.
#pragma once

#include <windows.h>

// The shell's answer to PKT_DISCONNECT (task thread 1): handed to the session window's thread,
// where the rest of the shutdown runs, so that task thread 1 never waits for that window.
void OnDisconnectOk();
// The same on the session window's thread (WM_PLUGIN_DISCONNECT_OK).
void OnDisconnectOkOnWindowThread();
// WM_TIMER of the idle timer, on the session window's thread.
void OnIdleTimer(HWND sessionWindow);
// The quit questions and the disconnect request (session window's thread).
void RunShutdownSequence(HWND sessionWindow);
// VirtualChannelExit, then "VEKAPPQUIT": answer 0 ends the process.
void QuitClient();
