#pragma once
// Activation in both directions and the background windows behind all programs.
//
// Not yet: SetForegroundWindowWithRetry only logs and reports failure; CreateBkgWindowTask only
// logs.

#include <libcommon/Task.h>

#include <windows.h>

// Makes the window the foreground window, retrying and asking the hook in the foreground thread.
// 1 success, 0 failure. Used by PKT_WINDOW_ACTIVATE and PKT_POPUPSYSTEMMENU (read thread).
int SetForegroundWindowWithRetry(HWND window);

// A new CreateBkgWindowTask: (re)creates one background window per monitor in the current
// background colour. Posted by PKT_BACKGROUND_COLOR.
Task* NewCreateBkgWindowTask();
