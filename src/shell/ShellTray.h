#pragma once
// The shell's tray window "Shell_TrayWnd": the one message sink of the shell (on the task
// thread). Programs' Shell_NotifyIcon calls, the system's shell-hook messages, the hook's
// messages, session notifications and the ShellInit timer all arrive here.
//
// Handled now: session notifications (SessionNotify), the ShellInit timer that starts the held
// launches, the delayed system menu of PKT_POPUPSYSTEMMENU, and the end-of-session messages.
// Not yet: the notification-area commands (WM_COPYDATA), the shell-hook window messages and the
// hook's move/minimize/destroy messages; each is logged as such.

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
// PKT_POPUPSYSTEMMENU for a window that was not in the foreground: the tray window shows the
// window's system menu at (x, y) when its procedure next runs, after the activation took effect.
void PostDelayedSystemMenu(HWND window, int x, int y);

// The client's answers to the tray window's icon commands (read thread).
void OnTrayGetRectAnswer(const TrayGetRectAnswer& answer);
void OnTrayResult(const TrayResult& result);

LRESULT CALLBACK ShellTrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Test seam: forgets the tray window (after the test destroyed it).
void ResetShellTrayForTests();
