/*
 * Turns a decoded tray packet into the NOTIFYICONDATAW the local shell expects, and yields the key
 * used to answer the remote call. ReadTrayRecord decodes an add (with its leading system-process
 * word) or any other command. On a decode failure it rereads just the key words, so OnTrayPacket
 * can still fail the waiting call. BuildNotifyIconData zeroes and fills the structure, clips the
 * texts to their fields and makes icons with MakeSmallIcon, and AppendRemoteSuffix marks the tip.
 */
#include "TrayRecord.h"

#include "NotifyIconDump.h"

#include <libcommon/DebugLog.h>
#include <libcommon/WireGuidConvert.h>

#include <cstring>

namespace {

constexpr uint32_t kDebugTray = 0x1;
constexpr wchar_t kRemoteSuffix[] = L" (Remote)";
// Nine characters; the array's terminator is left out of the count.
constexpr size_t kRemoteSuffixChars = sizeof(kRemoteSuffix) / sizeof(wchar_t) - 1;

// Field sizes of NOTIFYICONDATAW (terminator included).
constexpr size_t kTipChars = sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t);
static_assert(kTipChars == kNotifyTipChars && sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) == kNotifyInfoChars &&
                  sizeof(NOTIFYICONDATAW::szInfoTitle) / sizeof(wchar_t) == kNotifyInfoTitleChars,
              "the record's text limits are the fields of this structure");

// A text into its fixed field, never past the field's last character.
template <size_t N>
void CopyField(wchar_t (&field)[N], const std::u16string& text)
{
    // Longer texts are cut to N - 1 units: a 70-unit text in a 64-unit field keeps 63 units plus
    // the terminator, each UTF-16 unit copied one to one.
    const size_t count = text.size() < N - 1 ? text.size() : N - 1;
    for (size_t i = 0; i < count; ++i)
        field[i] = static_cast<wchar_t>(text[i]);
    field[count] = L'\0';
}

} // namespace

bool TrayDebug()
{
    return (GetDebugFlags() & kDebugTray) != 0;
}

TrayReadResult ReadTrayRecord(Packet& packet, bool withSystemWord, TrayRecord* record, TrayIconKey* key)
{
    PacketReader reader = packet.Reader();
    bool ok;
    if (withSystemWord) {
        TrayAdd add;
        ok = ReadPayload(reader, &add);
        record->image = add.image;
        record->systemProcess = add.systemProcess != 0;
    } else {
        ok = ReadPayload(reader, &record->image);
    }
    // The decoder refuses texts longer than their fields hold and a balloon block outside version 4.
    if (ok && reader.Remaining() == 0)
        return TrayReadResult::kOk;

    // The key words alone, for the answer.
    PacketReader head = packet.Reader();
    uint32_t skip = 0;
    uint32_t words[16] = {};
    // The key is read from the raw words: an add first skips its system word, then ten words and
    // the GUID must all be present, or the packet counts as unreadable.
    if (withSystemWord && !head.ReadWord(&skip))
        return TrayReadResult::kUnreadable;
    for (int i = 0; i < 10; ++i) {
        if (!head.ReadWord(&words[i]))
            return TrayReadResult::kUnreadable;
    }
    WireGuid guid;
    if (!ReadGuid(head, &guid))
        return TrayReadResult::kUnreadable;
    // The second and third of those words are taken as the remote window and id.
    key->window = words[1];
    key->id = words[2];
    key->guid = guid;
    return TrayReadResult::kRefused;
}

void BuildNotifyIconData(const NotifyIconImage& image, NOTIFYICONDATAW* data, UniqueIcon* icon, UniqueIcon* balloon)
{
    memset(data, 0, sizeof *data);
    // For a version-3 record, cbSize is lowered to kNotifyIconDataV3Bytes after the dump, so the
    // structure is given with that layout's size.
    data->cbSize = kNotifyIconDataBytes;
    data->hWnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(image.window));
    data->uID = image.id;
    data->uFlags = image.flags;
    data->uCallbackMessage = image.callbackMessage;
    data->hIcon = reinterpret_cast<HICON>(static_cast<uintptr_t>(image.icon));
    data->dwState = image.state;
    data->dwStateMask = image.stateMask;
    data->uTimeout = image.timeoutOrVersion;
    // Only a 16 x 16 balloon icon travels.
    data->dwInfoFlags = image.infoFlags & ~static_cast<DWORD>(NIIF_LARGE_ICON);
    data->guidItem = ToGuid(image.guidItem);
    CopyField(data->szTip, image.tip);
    CopyField(data->szInfo, image.info);
    CopyField(data->szInfoTitle, image.infoTitle);
    // A shared icon needs state and mask both to carry NIS_SHAREDICON; then no image is made, and
    // MyShellNotifyIcon borrows another record's icon.
    const bool shared = (image.state & image.stateMask & NIS_SHAREDICON) != 0;
    if (image.hasIconImage && !shared)
        *icon = MakeSmallIcon(image.iconColor, image.iconMask);
    if (image.CarriesBalloonImage())
        *balloon = MakeSmallIcon(image.balloonColor, image.balloonMask);
    data->hBalloonIcon = balloon->get();
    if (TrayDebug())
        DumpNotifyIconData(*data);
    if (image.version == 3) {
        data->cbSize = kNotifyIconDataV3Bytes;
        if (TrayDebug())
            VEK_LOG("Got version 3 - correcting cbSize\n");
    }
}

void AppendRemoteSuffix(NOTIFYICONDATAW* data)
{
    size_t length = wcsnlen(data->szTip, kTipChars);
    // An empty tip stays empty, with no suffix.
    if (length == 0)
        return;
    // With the 128-character tip field, room is 128 - 1 - 9 = 118: a 125-character tip is cut to
    // 118, or to 117 if the 118th unit is a high surrogate. The suffix and its terminator then
    // fill up to the last unit.
    const size_t room = kTipChars - 1 - kRemoteSuffixChars;
    if (length > room) {
        length = room;
        if (IS_HIGH_SURROGATE(data->szTip[length - 1]))
            --length;
    }
    memcpy(data->szTip + length, kRemoteSuffix, (kRemoteSuffixChars + 1) * sizeof(wchar_t));
}

TrayIconKey TrayKeyOf(const NotifyIconImage& image)
{
    TrayIconKey key;
    key.window = image.window;
    key.id = image.id;
    key.guid = image.guidItem;
    return key;
}
