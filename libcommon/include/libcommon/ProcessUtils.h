// Starting processes and finding or ending processes by the modules they have loaded.
#pragma once

#include <windows.h>

#include <cstdint>

// Room CreateProcessW gets for the command line it may modify, terminator included.
constexpr size_t kStartProcessCommandLineChars = 32768;

// True when a module of the process has a file name that contains path (case ignored; only the
// first MAX_PATH - 1 characters of path count). False when the process cannot be inspected and
// for an empty path.
bool IsProcessOfModule(DWORD processId, const wchar_t *path);

// Terminates every process visible to the caller that has loaded a module whose file name
// contains path, except the calling process itself. Each is ended with the exit code
// GetExitCodeProcess gave just before; the result is that code for the last process ended, 0
// when none was.
DWORD KillProcessesByModule(const wchar_t *path);

// Starts a program and does not wait for it. applicationName may be null (the command line's
// first word is searched for as CreateProcessW does). Result 0, or the error code:
// ERROR_INVALID_PARAMETER for a null command line, ERROR_INSUFFICIENT_BUFFER for one that does
// not fit kStartProcessCommandLineChars, else CreateProcessW's error. process: when not null, gets
// the new process's handle (the caller closes it), null on failure.
DWORD StartProcess(const wchar_t *applicationName, const wchar_t *commandLine, HANDLE *process = nullptr);
