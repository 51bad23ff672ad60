#pragma once
// Session notifications (WM_WTSSESSION_CHANGE to the tray window, on the task thread).
//
// A remote disconnection closes the connection and the protocol gate but does not end the shell;
// a remote reconnection re-initialises the same connection, forgets the window table and starts
// the hello exchange again with the session GUID made at start.

#include <windows.h>

void SessionNotify(DWORD code, DWORD sessionId);
// "WTS_REMOTE_CONNECT" and so on for codes 1 to 9; "unknown" for any other code.
const char* SessionNotifyName(DWORD code);
