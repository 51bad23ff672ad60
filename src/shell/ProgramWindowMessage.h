#pragma once
// Synchronous messages to windows of other programs. A plain SendMessageW waits for as long as the
// program does not pump messages, which would freeze the shell's task thread or read thread
// behind one hung program; these sends give up on a hung program at once and on a slow one after
// the time-out (SMTO_ABORTIFHUNG). For the activation request to the foreground window and the
// icon queries.

#include <windows.h>

constexpr UINT kProgramWindowTimeoutMs = 1000;

// False when the window's thread is hung, did not answer within timeoutMs, or the window is gone;
// result (may be null) then stays 0.
bool SendToProgramWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                         UINT timeoutMs = kProgramWindowTimeoutMs);
