#pragma once
// The window dump (debug mask bit 4), a diagnostic of what the poll and the hook see: one line per
// window with its visibility, whether it is captured, its parent, owner and styles, and whether
// the hook's tracking rule (ShellHook.h) takes it. A poll logs its dump only when it differs from
// the dump logged last time.

#include <cstdint>
#include <string>
#include <windows.h>

constexpr uint32_t kDebugWindowDump = 4;

// Appends the window's line; the text stops growing at 65535 bytes.
void AppendWindowDump(std::string* dump, HWND window);
// Logs the dump when it differs from the one logged before, then clears it (task thread).
void FinishWindowDump(std::string* dump);
// The hook's tracking rule: visible, no parent, and either neither a tool window nor owned, or
// owned with WS_EX_APPWINDOW.
bool MeetsTrackingRule(HWND window);
