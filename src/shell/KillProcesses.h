#pragma once
// The KillProcesses list: helper programs that must not outlive the desktop shell they belong to
// (names from "Software\Quillmoor\VEK-RemoteApp\KillProcesses"). The shell ends them at start-up.
//
// Only processes of the shell's own session are looked at (a terminal server runs many sessions,
// and the shell may see the other sessions' processes), and never the shell itself.

#include <windows.h>

#include <string>
#include <vector>

// Terminates every process of the session that has loaded a module whose path contains name
// (case ignored), except the calling process. The number of processes ended.
unsigned KillSessionProcessesByModule(const wchar_t* name, DWORD sessionId);
// The session of the calling process (0 when it cannot be found).
DWORD OwnSessionId();
// For each name of the list, KillSessionProcessesByModule in the shell's session.
void KillListedProcesses(const std::vector<std::wstring>& names);
