#pragma once
// The packet codes of the channel between the session shell (VekShell) and the client plug-in
// (VekSeamless): the type word of the packet header (PacketHeader.h). Both ends use these
// definitions; the payload of each code is encoded and decoded by the family headers:
//   HelloPackets.h    PKT_HELLO (both directions)
//   WindowPackets.h   PKT_WINDOW_*, PKT_POPUPSYSTEMMENU
//   WorkAreaPackets.h PKT_GETWORKAREA, PKT_WORKAREA, PKT_BACKGROUND_COLOR
//   SessionPackets.h  PKT_DISCONNECT, PKT_EXECUTE, PKT_TASKBAR_CREATED
//   TrayPackets.h     PKT_TRAY_* (with NotifyIconImage.h)
// Codes without a payload: PKT_NULL, PKT_UPDATE_BEGIN, PKT_UPDATE_END, PKT_DODISCONNECT,
// PKT_APPSTARTFAILED, PKT_ENDSESSION, and PKT_DISCONNECT from the session (the answer).
//
// No windows.h (see PacketHeader.h).

#include <cstdint>

enum PacketCode : uint32_t {
    PKT_NULL = 0,                // S -> C: the first packet after the shell's connection is made
    PKT_UPDATE_BEGIN = 1024,     // S -> C: opens a batch of PKT_WINDOW_CHANGED
    PKT_UPDATE_END = 1025,       // S -> C: closes the batch
    PKT_WINDOW_CHANGED = 1026,   // S -> C: WindowChanged
    PKT_WINDOW_NEW = 1027,       // S -> C: WindowNew
    PKT_WINDOW_CLOSE = 1028,     // both: WindowTarget (S -> C gone; C -> S close it)
    PKT_WINDOW_TITLE = 1029,     // S -> C: WindowTitle
    PKT_WINDOW_ICON = 1030,      // S -> C: WindowIcon
    PKT_WINDOW_ACTIVATE = 1031,  // both: WindowTarget (S -> C became active; C -> S activate it)
    PKT_GETWORKAREA = 1032,      // S -> C: WorkAreaRequest
    PKT_WORKAREA = 1033,         // C -> S: WorkArea
    PKT_DISCONNECT = 1034,       // C -> S: DisconnectRequest; S -> C: no payload (the answer)
    PKT_EXECUTE = 1035,          // C -> S: ExecuteRequest
    PKT_POPUPSYSTEMMENU = 1036,  // C -> S: PopupSystemMenu
    PKT_HELLO = 1037,            // S -> C: ShellHello; C -> S: ClientHello
    PKT_TRAY_ADD = 1038,         // S -> C: TrayAdd
    PKT_TRAY_DELETE = 1039,      // S -> C: NotifyIconImage
    PKT_TRAY_MODIFY = 1040,      // S -> C: NotifyIconImage
    PKT_TRAY_MESSAGE = 1041,     // C -> S: TrayMessage
    PKT_DODISCONNECT = 1042,     // C -> S: no payload
    PKT_BACKGROUND_COLOR = 1043, // C -> S: BackgroundColor
    PKT_TRAY_SETVERSION = 1044,  // S -> C: NotifyIconImage
    PKT_TRAY_SETFOCUS = 1045,    // S -> C: NotifyIconImage
    PKT_TRAY_GETRECT = 1046,     // S -> C: TrayGetRectRequest; C -> S: TrayGetRectAnswer
    PKT_WINDOW_MINIMIZE = 1047,  // C -> S: WindowMinimize
    PKT_TASKBAR_CREATED = 1048,  // C -> S: TaskbarCreated
    PKT_TRAY_RESULT = 1049,      // C -> S: TrayResult
    PKT_APPSTARTFAILED = 1051,   // S -> C: no payload (the client accepts it; nobody sends it)
    PKT_ENDSESSION = 1052,       // S -> C: no payload (the tray window got WM_QUERYENDSESSION)
};

enum class PacketDirection {
    SessionToClient,
    ClientToSession,
};

// "PKT_HELLO" and so on; null for a code this system does not use.
const char* PacketCodeName(uint32_t code);
// True when the code travels in that direction.
bool IsPacketCodeSentBy(uint32_t code, PacketDirection direction);
