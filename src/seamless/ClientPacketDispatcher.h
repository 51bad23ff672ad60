// Every packet from the session shell reaches OnClientPacket on task thread 1, one at a time.
#pragma once

#include <libcommon/Packet.h>

#include <windows.h>

// The packet function of the ClientCallbackPair, run by a CallbackTask: handles the packet (null:
// the shell's version word is not ours) and releases the reference the receive hook took.
// Returns Task::kDone.
LONG OnClientPacket(void* packet);

// PKT_HELLO, or null for a version mismatch.
void OnHelloPacket(Packet* packet);
// PKT_GETWORKAREA: subclasses the session window, starts VekDwh and the periodic jobs and answers
// with the work area.
void OnGetWorkareaPacket(Packet& packet);
// Hides the RDP control's connection bar inside the session window.
void FindConnectionBar(HWND sessionWindow);

// Word 5 of the shell's hello (20 until the first hello).
LONG RemoteAppGraceTime();
