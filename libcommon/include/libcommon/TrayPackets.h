#pragma once
// The notification-area packets (the record NotifyIconImage is in NotifyIconImage.h):
//   PKT_TRAY_ADD         S -> C  TrayAdd             1 word system-process flag, then the record
//   PKT_TRAY_DELETE, PKT_TRAY_MODIFY, PKT_TRAY_SETVERSION, PKT_TRAY_SETFOCUS
//                        S -> C  NotifyIconImage
//   PKT_TRAY_MESSAGE     C -> S  TrayMessage         7 words
//   PKT_TRAY_GETRECT     S -> C  TrayGetRectRequest  7 words: window, uID, GUID
//                        C -> S  TrayGetRectAnswer   11 words: top, left, bottom, right (in this
//                                                    order), window, uID, GUID
//   PKT_TRAY_RESULT      C -> S  TrayResult          9 words: result, error code, window, uID, GUID
//
// No windows.h (see PacketHeader.h).

#include <libcommon/NotifyIconImage.h>
#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>
#include <libcommon/WireGuid.h>

#include <cstdint>

struct TrayAdd {
    uint32_t systemProcess = 0; // 1 when the icon's owner is one of the session's system processes
    NotifyIconImage image;
};
uint32_t PayloadWords(const TrayAdd& value);
bool WritePayload(PacketWriter& writer, const TrayAdd& value);
bool ReadPayload(PacketReader& reader, TrayAdd* value);

// A mouse or keyboard event on the client's copy of an icon, for the icon's owner window.
struct TrayMessage {
    uint32_t window = 0;
    uint32_t callbackMessage = 0;
    uint32_t notifyVersion = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    int32_t x = 0; // cursor position
    int32_t y = 0;
};
constexpr uint32_t kTrayMessageWords = 7;
inline uint32_t PayloadWords(const TrayMessage&) { return kTrayMessageWords; }
bool WritePayload(PacketWriter& writer, const TrayMessage& value);
bool ReadPayload(PacketReader& reader, TrayMessage* value);

// The key of an icon: its owner window, its uID and its GUID.
struct TrayIconKey {
    uint32_t window = 0;
    uint32_t id = 0;
    WireGuid guid;
};

struct TrayGetRectRequest {
    TrayIconKey key;
};
constexpr uint32_t kTrayGetRectRequestWords = 7;
inline uint32_t PayloadWords(const TrayGetRectRequest&) { return kTrayGetRectRequestWords; }
bool WritePayload(PacketWriter& writer, const TrayGetRectRequest& value);
bool ReadPayload(PacketReader& reader, TrayGetRectRequest* value);

struct TrayGetRectAnswer {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    TrayIconKey key;
};
constexpr uint32_t kTrayGetRectAnswerWords = 11;
inline uint32_t PayloadWords(const TrayGetRectAnswer&) { return kTrayGetRectAnswerWords; }
bool WritePayload(PacketWriter& writer, const TrayGetRectAnswer& value);
bool ReadPayload(PacketReader& reader, TrayGetRectAnswer* value);

struct TrayResult {
    uint32_t result = 0;
    uint32_t errorCode = 0;
    TrayIconKey key;
};
constexpr uint32_t kTrayResultWords = 9;
inline uint32_t PayloadWords(const TrayResult&) { return kTrayResultWords; }
bool WritePayload(PacketWriter& writer, const TrayResult& value);
bool ReadPayload(PacketReader& reader, TrayResult* value);
