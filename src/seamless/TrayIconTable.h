// The mirror of the session's notification-area icons as local icons owned by the session window
// (its state and locking: TrayState.h).
#pragma once

#include <libcommon/Packet.h>

#include <cstddef>
#include <windows.h>

// PKT_TRAY_ADD, PKT_TRAY_DELETE, PKT_TRAY_MODIFY, PKT_TRAY_SETVERSION, PKT_TRAY_SETFOCUS and
// PKT_TRAY_GETRECT (task thread 1).
void OnTrayPacket(Packet& packet);
// VirtualChannelExit: every mirrored icon leaves the local notification area.
void RemoveAllTrayIcons();
// "TaskbarCreated": the new taskbar holds none of the mirrored icons; the wait for them starts.
void RemoveTrayIconsAfterTaskbarCreated();
// The callback messages of the mirrored icons; true when the message was one of them.
bool OnSystrayMessage(UINT message, WPARAM wParam, LPARAM lParam);
// The registered "SYSTRAYMESSAGE".
UINT SystrayMessage();

// State for tests and diagnostics.
size_t TrayIconCount();
