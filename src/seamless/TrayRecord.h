// The record of a tray packet: read with bounds from the packet, and turned into the
// NOTIFYICONDATAW the local notification area is given (its icons made only once the record is
// known good).
#pragma once

#include "SystrayIcon.h"

#include <libcommon/NotifyIconImage.h>
#include <libcommon/Packet.h>
#include <libcommon/TrayPackets.h>

#include <windows.h>
#include <shellapi.h>

// The structure of this build: the 32-bit build's are 956 and, for version 3, 952 bytes.
constexpr DWORD kNotifyIconDataBytes = sizeof(NOTIFYICONDATAW);
constexpr DWORD kNotifyIconDataV3Bytes = NOTIFYICONDATAW_V3_SIZE;

struct TrayRecord {
    NotifyIconImage image;
    bool systemProcess = false;
};

enum class TrayReadResult { kOk, kRefused, kUnreadable };

// A record is refused when it does not fill the packet exactly or carries a text that no
// NOTIFYICONDATA field could have held: such a record did not come from the session's shell
// intact. When its fixed words could be read, *key names the icon so the refusal can be answered.
// withSystemWord: the record of PKT_TRAY_ADD, which starts with the system-process word.
TrayReadResult ReadTrayRecord(Packet& packet, bool withSystemWord, TrayRecord* record, TrayIconKey* key);

// ReadNotifyIconImage: the NOTIFYICONDATAW of the record (hIcon still the remote value), with
// its icon and balloon icon made from the record's pixels.
void BuildNotifyIconData(const NotifyIconImage& image, NOTIFYICONDATAW* data, UniqueIcon* icon, UniqueIcon* balloon);

// AppendRemoteSuffix. A tip that leaves no room for the suffix is shortened so that the suffix
// still shows (never splitting a surrogate pair).
void AppendRemoteSuffix(NOTIFYICONDATAW* data);

// The key the session's answers name the icon by.
TrayIconKey TrayKeyOf(const NotifyIconImage& image);

// Debug flag 0x1: the tray's detailed log lines.
bool TrayDebug();
