// VekDwh: hosts one invisible, captioned top-level window per mirrored remote window so that the
// local taskbar shows a button for each, and reports what the user does with those buttons to the
// controller (the plug-in's session window) through "VEKRDCDUMMYWINMSG".
//
// Everything here runs on the program's main thread except ControllerWatchdog.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr const wchar_t kDummyWindowClassName[] = L"VEKWINDummyTaskbarWindow";

// The dummy window's style: captioned (so the taskbar gives it a button), not a tool window.
constexpr DWORD kDummyWindowStyle = 0x00C00880;
constexpr int kDummyWindowPosition = -100000;

// Room for the status text of StatusTimerProc, terminator included.
constexpr size_t kStatusTextChars = 260;

struct DummyWindow {
    HWND window;
    int32_t id; // given by the controller
};

// The whole program: logging, command line, handshake, watchdog, status timer and message loop.
// commandLine: the controller window's handle in decimal. Returns the exit code (1 when the
// command line holds no number).
int RunDummyWindowHost(HINSTANCE instance, const char* commandLine);

// Reads the controller window from the command line ("%lu"). False when it holds no number.
bool ParseControllerWindow(const char* commandLine, HWND* controller);

// Keeps the values, registers the window class and announces the host (VEK_INIT, VEK_INIT2).
void InitDummyWindows(HINSTANCE instance, HWND controller, UINT message);

// Pings the controller every kPingIntervalMs and ends the process when it stops answering.
DWORD WINAPI ControllerWatchdog(void* parameter);

// Logs the foreground/active/focus windows and every dummy window's state when they change.
void CALLBACK StatusTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);

// A "VEKRDCDUMMYWINMSG" thread message from the controller.
void HandleDummyCommand(WPARAM code, LPARAM id);

HWND CreateDummyWindow(int32_t id);
DummyWindow* FindDummyById(int32_t id);
DummyWindow* FindDummyByWindow(HWND window);

LRESULT CALLBACK DummyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Posts (id << 16) | code with lParam to the controller for a listed dummy window; nothing for
// an unlisted one.
void NotifyController(HWND window, uint16_t code, LPARAM lParam);

void LogWindowMessage(const char* name, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
