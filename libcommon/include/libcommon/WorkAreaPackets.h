#pragma once
// The work-area exchange after every client hello: the shell asks with PKT_GETWORKAREA (carrying
// its background colour), the client answers with PKT_WORKAREA and PKT_BACKGROUND_COLOR.
//
//   PKT_GETWORKAREA      S -> C  WorkAreaRequest  1 word: background colour
//   PKT_WORKAREA         C -> S  WorkArea         4 words: left, top, right, bottom
//   PKT_BACKGROUND_COLOR C -> S  BackgroundColor  1 word: colour
// Colours are red in the low byte, then green, then blue (a COLORREF).
//
// No windows.h (see PacketHeader.h).

#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>

#include <cstdint>

struct WorkAreaRequest {
    uint32_t backgroundColor = 0;
};
inline uint32_t PayloadWords(const WorkAreaRequest&) { return 1; }
bool WritePayload(PacketWriter& writer, const WorkAreaRequest& value);
bool ReadPayload(PacketReader& reader, WorkAreaRequest* value);

struct WorkArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
constexpr uint32_t kWorkAreaWords = 4;
inline uint32_t PayloadWords(const WorkArea&) { return kWorkAreaWords; }
bool WritePayload(PacketWriter& writer, const WorkArea& value);
bool ReadPayload(PacketReader& reader, WorkArea* value);

// The receiver takes colours below kBackgroundColorLimit only.
struct BackgroundColor {
    uint32_t color = 0;
};
constexpr uint32_t kBackgroundColorLimit = 0x1000000;
inline uint32_t PayloadWords(const BackgroundColor&) { return 1; }
bool WritePayload(PacketWriter& writer, const BackgroundColor& value);
bool ReadPayload(PacketReader& reader, BackgroundColor* value);
