#pragma once
// The window packets: geometry batches, announcements, titles, icons, and the client's requests
// about one window. A window handle travels as its low 32 bits; the receiver widens it with
// zeros.
//
//   PKT_WINDOW_CHANGED  S -> C  WindowChanged    10 words
//   PKT_WINDOW_NEW      S -> C  WindowNew        window, known flag, narrow text block (module path)
//   PKT_WINDOW_TITLE    S -> C  WindowTitle      window, narrow text block (the window text)
//   PKT_WINDOW_ICON     S -> C  WindowIcon       7700 bytes (below)
//   PKT_WINDOW_CLOSE    both    WindowTarget     1 word
//   PKT_WINDOW_ACTIVATE both    WindowTarget     1 word (C -> S: 0 activates none)
//   PKT_WINDOW_MINIMIZE C -> S  WindowMinimize   window, code (1 minimize, 2 restore)
//   PKT_POPUPSYSTEMMENU C -> S  PopupSystemMenu  window, x, y
//
// Pixel arrays (icons): rows from the top row down, 3 bytes a pixel (blue, green, red), no row
// padding; a mask pixel is black (0, 0, 0) or white (255, 255, 255).
//
// No windows.h (see PacketHeader.h).

#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>

#include <array>
#include <cstdint>
#include <string>

constexpr uint32_t kSmallIconPixelBytes = 16 * 16 * 3; // 768
constexpr uint32_t kBigIconPixelBytes = 32 * 32 * 3;   // 3072
using SmallIconPixels = std::array<uint8_t, kSmallIconPixelBytes>;
using BigIconPixels = std::array<uint8_t, kBigIconPixelBytes>;

// PKT_WINDOW_CHANGED. Word 5 is zero on the wire and not kept here.
struct WindowChanged {
    // Word 7.
    enum State : uint32_t {
        kStillThere = 1,
        kGone = 2,
        kNew = 3,
    };
    uint32_t window = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0; // screen coordinates of the window rectangle
    uint32_t exStyle = 0;
    uint32_t state = 0;
    uint32_t iconic = 0;  // 0 or 1
    uint32_t visible = 0; // 0 or 1
};
constexpr uint32_t kWindowChangedWords = 10;
inline uint32_t PayloadWords(const WindowChanged&) { return kWindowChangedWords; }
bool WritePayload(PacketWriter& writer, const WindowChanged& value);
bool ReadPayload(PacketReader& reader, WindowChanged* value);

// PKT_WINDOW_NEW: 3 + floor((n + 1) / 4) words for a path of n bytes.
struct WindowNew {
    uint32_t window = 0;
    uint32_t known = 0;     // 1: the window was announced before (resent after hello/reconnection)
    std::string modulePath; // ANSI: full module path of the window's process
};
uint32_t PayloadWords(const WindowNew& value);
bool WritePayload(PacketWriter& writer, const WindowNew& value);
bool ReadPayload(PacketReader& reader, WindowNew* value);

// PKT_WINDOW_TITLE: 2 + floor((n + 1) / 4) words for a title of n bytes (the sender keeps n at
// most 1023).
struct WindowTitle {
    uint32_t window = 0;
    std::string title; // ANSI
};
constexpr uint32_t kWindowTitleMaxBytes = 1023;
uint32_t PayloadWords(const WindowTitle& value);
bool WritePayload(PacketWriter& writer, const WindowTitle& value);
bool ReadPayload(PacketReader& reader, WindowTitle* value);

// PKT_WINDOW_ICON: byte 0 window; 4 small colour; 772 spare word; 776 small mask; 1544 spare;
// 1548 big colour; 4620 spare; 4624 big mask; 7696 spare.
struct WindowIcon {
    uint32_t window = 0;
    SmallIconPixels smallColor = {};
    SmallIconPixels smallMask = {};
    BigIconPixels bigColor = {};
    BigIconPixels bigMask = {};
};
constexpr uint32_t kWindowIconPayloadBytes = 7700;
constexpr uint32_t kWindowIconWords = kWindowIconPayloadBytes / 4; // 1925
inline uint32_t PayloadWords(const WindowIcon&) { return kWindowIconWords; }
bool WritePayload(PacketWriter& writer, const WindowIcon& value);
bool ReadPayload(PacketReader& reader, WindowIcon* value);

// PKT_WINDOW_CLOSE and PKT_WINDOW_ACTIVATE.
struct WindowTarget {
    uint32_t window = 0;
};
inline uint32_t PayloadWords(const WindowTarget&) { return 1; }
bool WritePayload(PacketWriter& writer, const WindowTarget& value);
bool ReadPayload(PacketReader& reader, WindowTarget* value);

// PKT_WINDOW_MINIMIZE.
struct WindowMinimize {
    enum Code : uint32_t {
        kMinimize = 1,
        kRestore = 2,
    };
    uint32_t window = 0;
    uint32_t code = 0;
};
inline uint32_t PayloadWords(const WindowMinimize&) { return 2; }
bool WritePayload(PacketWriter& writer, const WindowMinimize& value);
bool ReadPayload(PacketReader& reader, WindowMinimize* value);

// PKT_POPUPSYSTEMMENU: the client's screen point of the request (the shell shows the menu at x
// and at the bottom of its work area; y is only logged).
struct PopupSystemMenu {
    uint32_t window = 0;
    int32_t x = 0;
    int32_t y = 0;
};
inline uint32_t PayloadWords(const PopupSystemMenu&) { return 3; }
bool WritePayload(PacketWriter& writer, const PopupSystemMenu& value);
bool ReadPayload(PacketReader& reader, PopupSystemMenu* value);

// The pixel block of an icon as PKT_WINDOW_ICON and the tray record lay it out: the array, then
// one spare zero word.
bool WritePixelsWithSpare(PacketWriter& writer, const uint8_t* pixels, size_t size);
bool ReadPixelsWithSpare(PacketReader& reader, uint8_t* pixels, size_t size);
