// The mirror of the session's notification-area icons as local icons owned by the session window.
//
// The table is used by task thread 1 (the packet handlers) and by the session window's thread
// (the callbacks, the probe, "TaskbarCreated", the exit). It is guarded by the tray mutex, which
// is never held across a call into the shell (Shell_NotifyIconW sends to the taskbar and waits)
// nor across a send to a window; the track-state mutex may be taken under it, never the reverse.
#pragma once

#include <libcommon/Packet.h>

#include <cstddef>
#include <windows.h>

// The uID of the hidden probe icon that tells whether the local taskbar is alive.
constexpr UINT kTaskbarProbeId = 553311;
// How long after "TaskbarCreated" the icons of the session are waited for; an icon whose program
// does not add it again stops keeping the session alive after that.
constexpr DWORD kTrayReAddWaitMs = 30000;

// PKT_TRAY_ADD, PKT_TRAY_DELETE, PKT_TRAY_MODIFY, PKT_TRAY_SETVERSION, PKT_TRAY_SETFOCUS and
// PKT_TRAY_GETRECT (task thread 1).
void OnTrayPacket(Packet& packet);
// VirtualChannelExit: every mirrored icon leaves the local notification area.
void RemoveAllTrayIcons();
// "TaskbarCreated": the new taskbar holds none of the mirrored icons.
void RemoveTrayIconsAfterTaskbarCreated();
void MarkTaskbarAlive();
// The taskbar-alive probe (timer on the session window).
void TaskbarAlive(HWND sessionWindow);
// The callback messages of the mirrored icons; true when the message was one of them.
bool OnSystrayMessage(UINT message, WPARAM wParam, LPARAM lParam);
// The registered "SYSTRAYMESSAGE".
UINT SystrayMessage();

// State for tests and diagnostics.
size_t TrayIconCount();
bool IsTaskbarMarkedAlive();
// The wait after "TaskbarCreated" (kTrayReAddWaitMs unless changed).
void SetTrayReAddWaitMs(DWORD ms);
