#pragma once
// The notification-icon record of PKT_TRAY_ADD (after its flag word), PKT_TRAY_DELETE,
// PKT_TRAY_MODIFY, PKT_TRAY_SETVERSION and PKT_TRAY_SETFOCUS: what a program in the session passed
// to Shell_NotifyIcon, whatever NOTIFYICONDATA layout it used, made independent of the layout.
//
//   word 0  version of the layout the icon was given in (1 to 4)
//   1 hWnd   2 uID   3 uFlags   4 uCallbackMessage   5 hIcon (low 32 bits)
//   6 dwState   7 dwStateMask   8 uTimeout / uVersion   9 dwInfoFlags   (6 to 9: 0 for version 1)
//   10-14 guidItem (five words; zero for versions 1 and 2)   15 hBalloonIcon (low 32 bits)
// then, in this order:
//   szTip: a wide text block when uFlags has NIF_TIP, else one zero word;
//   szInfo and szInfoTitle: two wide text blocks when the version is 2 or more and uFlags has
//     NIF_INFO, else two zero words;
//   the icon block: the word 1, 16 x 16 colour pixels, a spare word, 16 x 16 mask pixels, a spare
//     word (pixels as in PKT_WINDOW_ICON); or one zero word when there is no icon image;
//   the balloon-icon block, the same way; only a version-4 record carries one: a record of
//     another version with a balloon block is malformed on both ends (the writer never makes
//     one, the reader refuses one).
// Each text is at most its NOTIFYICONDATA field's size minus one characters (the field keeps
// room for its terminator): the shell takes no more from a program's field, the writer refuses
// and the reader refuses a longer one.
//
// No windows.h (see PacketHeader.h).

#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WireGuid.h>

#include <cstddef>
#include <cstdint>
#include <string>

// NOTIFYICONDATA uFlags, dwInfoFlags and dwState bits (shellapi.h values).
constexpr uint32_t kNifMessage = 0x01;
constexpr uint32_t kNifIcon = 0x02;
constexpr uint32_t kNifTip = 0x04;
constexpr uint32_t kNifState = 0x08;
constexpr uint32_t kNifInfo = 0x10;
constexpr uint32_t kNifGuid = 0x20;
constexpr uint32_t kNifRealtime = 0x40;
constexpr uint32_t kNifShowTip = 0x80;
// The low four bits of dwInfoFlags are one value, the balloon's icon type, not bits.
constexpr uint32_t kNiifNone = 0;
constexpr uint32_t kNiifInfo = 1;
constexpr uint32_t kNiifWarning = 2;
constexpr uint32_t kNiifError = 3;
constexpr uint32_t kNiifUser = 4;
constexpr uint32_t kNiifIconMask = 0x0F;
constexpr uint32_t kNiifNoSound = 0x10;
constexpr uint32_t kNiifLargeIcon = 0x20;
constexpr uint32_t kNiifRespectQuietTime = 0x80;
constexpr uint32_t kNisSharedIcon = 0x02;

constexpr uint32_t kNotifyIconFixedWords = 16;

// Text fields of NOTIFYICONDATA in characters, terminator included (version 1's szTip is shorter).
constexpr size_t kNotifyTipChars = 128;
constexpr size_t kNotifyTipCharsVersion1 = 64;
constexpr size_t kNotifyInfoChars = 256;
constexpr size_t kNotifyInfoTitleChars = 64;

struct NotifyIconImage {
    uint32_t version = 0;
    uint32_t window = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t callbackMessage = 0;
    uint32_t icon = 0;
    uint32_t state = 0;
    uint32_t stateMask = 0;
    uint32_t timeoutOrVersion = 0;
    uint32_t infoFlags = 0;
    WireGuid guidItem;
    uint32_t balloonIcon = 0;
    // Travel only when the flags (and version) say so; see above.
    std::u16string tip;
    std::u16string info;
    std::u16string infoTitle;
    bool hasIconImage = false;
    SmallIconPixels iconColor = {};
    SmallIconPixels iconMask = {};
    bool hasBalloonImage = false;
    SmallIconPixels balloonColor = {};
    SmallIconPixels balloonMask = {};

    bool CarriesTip() const { return (flags & kNifTip) != 0; }
    bool CarriesInfo() const { return version >= 2 && (flags & kNifInfo) != 0; }
    // Only version 4 carries a balloon image.
    bool CarriesBalloonImage() const { return version == 4 && hasBalloonImage; }
    // Every text fits its field with the terminator.
    bool TextsFit() const
    {
        return tip.size() < kNotifyTipChars && info.size() < kNotifyInfoChars && infoTitle.size() < kNotifyInfoTitleChars;
    }
};

uint32_t PayloadWords(const NotifyIconImage& value);
bool WritePayload(PacketWriter& writer, const NotifyIconImage& value);
bool ReadPayload(PacketReader& reader, NotifyIconImage* value);

// What a client that shows older icons needs changed (the shell decides which apply).
constexpr uint32_t kTrayAdjustment1 = 1; // no quiet-time flag
constexpr uint32_t kTrayAdjustment2 = 2; // a version-3 client shown a newer icon
// Adjustment 1 clears NIIF_RESPECT_QUIET_TIME. Adjustment 2 clears NIF_SHOWTIP and NIF_REALTIME,
// clears NIIF_LARGE_ICON and makes the balloon's icon type NIIF_WARNING: the type is a value in
// the low four bits, so it is replaced, never ORed (ORing would turn NIIF_INFO into NIIF_ERROR).
void ApplyTrayAdjustments(NotifyIconImage* image, uint32_t adjustments);
