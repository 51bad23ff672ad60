#pragma once
// The shell's tray window "Shell_TrayWnd": the one message sink of the shell (on the task
// thread). Programs' Shell_NotifyIcon calls, the system's shell-hook messages, the hook's
// messages, session notifications and the ShellInit timer all arrive here.
//
// Session notifications go to SessionNotify, the ShellInit timer starts the held launches; the
// notification-area commands (WM_COPYDATA) to TrayIcons.h, the hook's and the system's window
// messages to TrayMessages.h, and from there to the tray object (VekWinShellTray.h).

#include <libcommon/TrayPackets.h>

#include <windows.h>

constexpr UINT_PTR kShellInitTimerId = 331919;
constexpr UINT kShellInitTimerMs = 200;

// Registers "Shell_TrayWnd", creates the tray window (title "shelltray", never shown), registers
// it for session notifications and shell-hook messages, tells running programs "TaskbarCreated"
// and starts the ShellInit timer. Run on the task thread by CreateWindowTask.
void CreateTaskbar();
// Null before CreateTaskbar.
HWND ShellTrayWindow();

// From any thread: the ShellInit timer runs again (a new shell initialisation started after the
// timer had stopped).
void RestartShellInitTimer();
// PostDelayedSystemMenu (PKT_POPUPSYSTEMMENU for a window not in the foreground):
// DelayedSystemMenu.h.

// The client's answers to the tray window's icon commands (read thread).
void OnTrayGetRectAnswer(const TrayGetRectAnswer& answer);
void OnTrayResult(const TrayResult& result);

LRESULT CALLBACK ShellTrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Test seam: forgets the tray window (after the test destroyed it).
void ResetShellTrayForTests();
