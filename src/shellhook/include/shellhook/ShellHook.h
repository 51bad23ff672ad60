#pragma once
// The session's window hook library (VekShellHook64.dll / VekShellHook32.dll): a global
// WH_CALLWNDPROCRET hook that tells the shell at once when a window that would have a taskbar
// button is created, moved, resized, minimized or destroyed, and that activates a window from
// inside the foreground thread when the shell asks.
//
// The functions are exported under the names the compiler decorates them with (no plain-name
// aliases); the shell and the stubs link against the import library of their own bitness.

#include <windows.h>

#if defined(VEK_SHELLHOOK_BUILD)
#define VEK_SHELLHOOK_API __declspec(dllexport)
#else
#define VEK_SHELLHOOK_API __declspec(dllimport)
#endif

// lParam of "WM_UPDATE_FOCUS" (wParam is 0 or the window, see each code).
constexpr LPARAM UPDATE_MOVED = 0;       // wParam 0: a tracked window moved or was resized
constexpr LPARAM UPDATE_MINIMIZED = 99;  // wParam 0: a tracked window was minimized
constexpr LPARAM UPDATE_DESTROYED = 100; // wParam window: the window is destroyed
constexpr LPARAM UPDATE_POPUPMENU = 101; // wParam block {window, x, y}: the shell's own use
constexpr LPARAM UPDATE_CREATED = 102;   // wParam window: a tracked window received WM_CREATE

// Bits of the hook's debug mask (HKLM "SOFTWARE\Quillmoor\VEK-RemoteApp\Shell\debugging",
// value "modules"), read once when the library is loaded into a process.
constexpr unsigned int kHookDebugCopies = 0x100000;  // "WM_DEBUG_FOCUS" copies of every message
constexpr unsigned int kHookDebugTracking = 0x200000; // "WM_PERF_FOCUS" on tracked-list changes
constexpr unsigned int kHookDebugCounters = 0x400000; // "WM_PERF_FOCUS" counters

// Numbers of the registered messages "WM_SEAMLESS_FOCUS", "WM_UPDATE_FOCUS", "WM_DEBUG_FOCUS"
// and "WM_PERF_FOCUS" (registered on first use).
VEK_SHELLHOOK_API unsigned int GetSeamlessMessage();
VEK_SHELLHOOK_API unsigned int GetUpdateMessage();
VEK_SHELLHOOK_API unsigned int GetDebugMessage();
VEK_SHELLHOOK_API unsigned int GetPerfMessage();

// Makes notifyWindow the window that every hooked process posts to (null: post nothing) and
// installs the global hook unless this process holds it already. 1 when this process holds the
// hook afterwards, else 0.
VEK_SHELLHOOK_API int InstallHook(HWND notifyWindow);
// Removes this process's hook, if any. Always 1.
VEK_SHELLHOOK_API int UninstallHook();
