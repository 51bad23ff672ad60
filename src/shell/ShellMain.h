#pragma once
// VekShell's life: started by the remote session as its alternate shell, it lives exactly as long
// as the session. Start-up (logging, lists, desktop settings, the task thread), the main loop that
// waits for the end, and the shutdown that closes the connection and logs the session off.

#include <atomic>
#include <windows.h>

// The whole program; the exit code (0).
int RunShell(HINSTANCE instance);

// The parts of the start-up and shutdown (each logs as the shell's log shows it).
void HideSessionContainerWindow();
void LogMonitors();
void SetShutdownParameters();
// Main thread: sleeps in 500 ms steps until the flag is set.
void WaitForFlag(const std::atomic<LONG>& flag);
void LogOffSession();
