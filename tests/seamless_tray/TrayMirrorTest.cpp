// The notification-area mirror: PKT_TRAY_* packets from the session become local icons of the
// session window (recorded at the taskbar seam), their results go back to the shell, and the
// local icons' callbacks reach the remote owner.
#include "TraySession.h"

#include <ActivationState.h>
#include <PluginSession.h>
#include <SteadyClock.h>
#include <TaskbarProbe.h>
#include <TrackState.h>
#include <TrayIconTable.h>

#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// RegisterWindowMessageW returns the same value for the same name within the session, so this is
// the value the add test expects as the local icons' callback message and the value the callback
// test sends to the session window.
const UINT kSystray = RegisterWindowMessageW(L"SYSTRAYMESSAGE");

// Delivers the packet and returns the result the plug-in answers for the key.
TrayResult Command(const Bytes& packet, uint32_t window, uint32_t id)
{
    // The count is taken before delivery so that only packets written after this command are
    // searched, and an earlier result for the same key cannot be mistaken for this one.
    const size_t before = FakeRdpClient::Get().WrittenCount();
    FakeRdpClient::Get().Deliver(packet);
    TrayResult found;
    // A value no case expects, so a command that never gets an answer fails the caller's result
    // check instead of matching 0 or 1.
    found.result = 0xDEAD;
    EXPECT_TRUE(PumpUntil(
        [&] {
            // Each pump rescans every PKT_TRAY_RESULT written since `before` and matches on window
            // and id, so results for other icons that arrive in between are skipped.
            for (const WrittenPacket& written : WrittenOfType(PKT_TRAY_RESULT, before)) {
                TrayResult result;
                if (written.Decode(&result) && result.key.window == window && result.key.id == id) {
                    found = result;
                    return true;
                }
            }
            return false;
        },
        kWaitMs))
        << "no PKT_TRAY_RESULT for 0x" << std::hex << window << "/" << id;
    // If nothing matched within kWaitMs the EXPECT above has already failed, and the caller still
    // gets the sentinel result.
    return found;
}

// The calls recorded after the first `from` ones.
std::vector<NotifyCall> CallsSince(size_t from)
{
    // Taken as a copy and sliced, so later calls do not change what the caller holds.
    std::vector<NotifyCall> calls = Taskbar().Calls();
    // std::min keeps the start iterator in range: with 5 recorded calls and from = 7 the result is
    // empty instead of reading past the end.
    return std::vector<NotifyCall>(calls.begin() + std::min(from, calls.size()), calls.end());
}

// GetIconInfo succeeds only for a live icon handle, so a handle the plug-in has destroyed reports
// false.
bool IconHandleAlive(HICON icon)
{
    // Zero-initialised so the bitmap handles stay null when GetIconInfo fails.
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info))
        return false;
    // GetIconInfo hands back bitmaps the caller owns, so both are deleted to keep repeated checks
    // from leaking GDI objects.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return true;
}

// Compares five sample pixels of the icon the call carried against the pattern MakeIcon draws from
// `seed`.
void ExpectPixels(const NotifyCall& call, uint8_t seed)
{
    // 256 is 16 by 16 pixels; anything else means the call's icon could not be read back.
    ASSERT_EQ(256u, call.iconPixels.size()) << "the call carried no readable icon";
    // The four corners are not all sampled: three corners plus two interior points. Pixels are
    // stored row by row, so (15,0) is index 15 and (12,14) is 14*16+12 = 236.
    const int points[][2] = {{0, 0}, {15, 0}, {0, 15}, {7, 3}, {12, 14}};
    for (const auto& p : points)
        EXPECT_EQ(ExpectedPixel(seed, p[0], p[1]), call.iconPixels[p[1] * 16 + p[0]]) << "pixel " << p[0] << "," << p[1];
}

} // namespace

// One icon's whole life: add, a full modify, a tip-only modify, a delete, then every command
// against the deleted key.
TEST(TrayMirror, AddModifyDeleteMirrorTheIconUnderALocalKeyOfTheSessionWindow)
{
    // Baselines, because the session, the tracker and the icon table are shared with the other
    // tests in this binary.
    const uint32_t iconsBefore = PluginSession::Get().Track().Get().icons;
    const size_t tableBefore = TrayIconCount();
    const size_t mark = Taskbar().CallCount();

    // Remote window 0x1001, remote uID 7, pixel seed 0x40.
    NotifyIconImage image = MakeIcon(0x1001, 7, u"Volume", 0x40);
    TrayResult result = Command(AddPacket(image), 0x1001, 7);
    // A result of 1 with error 0 is how a successful local call is answered.
    EXPECT_EQ(1u, result.result);
    EXPECT_EQ(0u, result.errorCode);
    std::vector<NotifyCall> calls = CallsSince(mark);
    ASSERT_EQ(1u, calls.size());
    const NotifyCall& add = calls[0];
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), add.message);
    // The full current structure size is passed, so the version-4 fields such as guidItem and
    // hBalloonIcon are read.
    EXPECT_EQ(sizeof(NOTIFYICONDATAW), add.data.cbSize);
    EXPECT_EQ(SessionWindow(), add.data.hWnd);
    // The local uID is kept as the key that every later call for this icon must repeat.
    const UINT key = add.data.uID;
    EXPECT_GE(key, 1u);
    EXPECT_NE(7u, key) << "the local uID is the local key, not the remote uID";
    EXPECT_EQ(kSystray, add.data.uCallbackMessage);
    EXPECT_EQ(image.flags, add.data.uFlags);
    // The tip gets the " (Remote)" suffix appended.
    EXPECT_EQ(std::wstring(L"Volume (Remote)"), add.data.szTip);
    ExpectPixels(add, 0x40);
    // Only the added icon is counted. The system-process case in the TaskbarCreated test shows
    // that not every icon is.
    EXPECT_EQ(iconsBefore + 1, PluginSession::Get().Track().Get().icons);
    EXPECT_EQ(tableBefore + 1, TrayIconCount());

    // A new icon and tip.
    NotifyIconImage changed = MakeIcon(0x1001, 7, u"Muted", 0x90);
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_MODIFY, changed), 0x1001, 7).result);
    // A tip-only change keeps the icon the record has.
    NotifyIconImage tipOnly = MakeIcon(0x1001, 7, u"Muted now", 0x10);
    // Only the tip flag and no icon pixels, as a program sends when it changes just its tip.
    tipOnly.flags = kNifTip;
    tipOnly.hasIconImage = false;
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_MODIFY, tipOnly), 0x1001, 7).result);
    calls = CallsSince(mark);
    // Three local calls so far: the add and the two modifies.
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), calls[1].message);
    EXPECT_EQ(key, calls[1].data.uID);
    EXPECT_EQ(std::wstring(L"Muted (Remote)"), calls[1].data.szTip);
    ExpectPixels(calls[1], 0x90);
    // The first icon handle must be gone once the full modify replaced it.
    EXPECT_FALSE(IconHandleAlive(add.data.hIcon)) << "the replaced icon is destroyed";
    EXPECT_EQ(key, calls[2].data.uID);
    EXPECT_EQ(std::wstring(L"Muted now (Remote)"), calls[2].data.szTip);
    EXPECT_EQ(static_cast<UINT>(kNifTip), calls[2].data.uFlags);
    // Seed 0x90 from the earlier modify, not the 0x10 of this packet: with no icon in the packet,
    // the icon kept in the record is passed again.
    ExpectPixels(calls[2], 0x90);

    // The delete keeps the callback message as received.
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, image), 0x1001, 7).result);
    calls = CallsSince(mark);
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), calls[3].message);
    EXPECT_EQ(SessionWindow(), calls[3].data.hWnd);
    EXPECT_EQ(key, calls[3].data.uID);
    EXPECT_EQ(image.callbackMessage, calls[3].data.uCallbackMessage);
    // Deleting the icon also destroys the icon handle the second call used.
    EXPECT_FALSE(IconHandleAlive(calls[1].data.hIcon)) << "the deleted icon's local icon is destroyed";
    // Both counters return to their baselines, so a delete undoes what the add counted.
    EXPECT_EQ(iconsBefore, PluginSession::Get().Track().Get().icons);
    EXPECT_EQ(tableBefore, TrayIconCount());

    // Gone: every further command is answered (0, 23) without a local call.
    const uint32_t commands[] = {PKT_TRAY_DELETE, PKT_TRAY_MODIFY, PKT_TRAY_SETVERSION, PKT_TRAY_SETFOCUS};
    for (uint32_t type : commands) {
        TrayResult none = Command(MakePacket(type, image), 0x1001, 7);
        EXPECT_EQ(0u, none.result) << type;
        // 23 is the error code these answers carry for an unknown key.
        EXPECT_EQ(23u, none.errorCode) << type;
    }
    // Still four calls: none of the refused commands reached the taskbar.
    EXPECT_EQ(4u, CallsSince(mark).size());
}

// 118 characters plus the 9-character suffix is 127, which fills the 128-character tip field with
// its terminator. Longer tips are cut to 118 before the suffix, and an empty tip gets no suffix at
// all.
TEST(TrayMirror, TextsAreCopiedWithinTheirFieldsAndTheTipKeepsItsSuffix)
{
    const std::u16string a117(117, u'a');
    const struct {
        std::u16string tip;
        std::wstring shown;
    } cases[] = {
        {u"", L""},
        {u"Volume", L"Volume (Remote)"},
        {std::u16string(118, u'b'), std::wstring(118, L'b') + L" (Remote)"},
        {std::u16string(127, u'c'), std::wstring(118, L'c') + L" (Remote)"},
        // A surrogate pair across the cut is left out whole.
        {a117 + u"\U0001F600" + u"dddd", std::wstring(117, L'a') + L" (Remote)"},
    };
    // Each case uses its own remote window, so a case that leaves its icon behind cannot turn the
    // next case's add into a modify.
    uint32_t window = 0x2000;
    for (const auto& c : cases) {
        ++window;
        NotifyIconImage image = MakeIcon(window, 1, c.tip);
        // Balloon text, title and a balloon icon are set so the same add also shows how the
        // balloon fields are copied.
        image.flags |= kNifInfo;
        image.info = u"Backup finished";
        image.infoTitle = u"Backup";
        image.infoFlags = kNiifInfo | kNiifLargeIcon;
        image.hasBalloonImage = true;
        image.balloonColor.fill(0x33);
        const size_t mark = Taskbar().CallCount();
        ASSERT_EQ(1u, Command(AddPacket(image), window, 1).result);
        std::vector<NotifyCall> calls = CallsSince(mark);
        ASSERT_EQ(1u, calls.size());
        const NOTIFYICONDATAW& data = calls[0].data;
        EXPECT_EQ(c.shown, data.szTip);
        // wcsnlen is bounded by the field size, so a missing terminator shows up as 128 instead of
        // running past the array.
        EXPECT_LE(wcsnlen(data.szTip, 128), 127u);
        EXPECT_EQ(std::wstring(L"Backup finished"), data.szInfo);
        EXPECT_EQ(std::wstring(L"Backup"), data.szInfoTitle);
        // NIIF_LARGE_ICON is dropped from the flags and only NIIF_INFO remains.
        EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), data.dwInfoFlags) << "only a small balloon icon travels";
        EXPECT_NE(nullptr, data.hBalloonIcon);
        // The balloon icon is created for the call and destroyed after it, so the recorded handle
        // is already dead.
        EXPECT_FALSE(IconHandleAlive(data.hBalloonIcon)) << "the balloon icon is destroyed after the call";
        EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, image), window, 1).result);
    }
}

// A program may fill a text field to its last character; the shell then sends the field's size
// minus one characters, and each of the three texts of that length is mirrored whole (the tip
// shortened for its suffix).
TEST(TrayMirror, TextsThatFillTheirFieldsAreMirrored)
{
    // Each row names a text member through a pointer-to-member and gives the size of the
    // NOTIFYICONDATAW array it is copied into: 128 for the tip, 256 for the info text and 64 for
    // the info title.
    const struct {
        const char* name;
        std::u16string NotifyIconImage::*text;
        size_t fieldChars;
    } rows[] = {
        {"tip", &NotifyIconImage::tip, 128},
        {"info", &NotifyIconImage::info, 256},
        {"info title", &NotifyIconImage::infoTitle, 64},
    };
    uint32_t window = 0x2800;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window per row keeps the rows' icons apart.
        ++window;
        NotifyIconImage image = MakeIcon(window, 1, u"Tip");
        image.flags |= kNifInfo;
        image.info = u"Info";
        image.infoTitle = u"Title";
        // fieldChars - 1 characters, the longest text that still leaves room for the terminator.
        image.*row.text = std::u16string(row.fieldChars - 1, u'w');
        const size_t mark = Taskbar().CallCount();
        EXPECT_EQ(1u, Command(AddPacket(image), window, 1).result);
        std::vector<NotifyCall> calls = CallsSince(mark);
        ASSERT_EQ(1u, calls.size());
        const NOTIFYICONDATAW& data = calls[0].data;
        const std::wstring full(row.fieldChars - 1, L'w');
        // The tip cannot also hold the suffix at full length: 127 characters become 118 plus "
        // (Remote)", which is 127 again.
        if (row.text == &NotifyIconImage::tip)
            EXPECT_EQ(std::wstring(118, L'w') + L" (Remote)", data.szTip);
        else if (row.text == &NotifyIconImage::info)
            EXPECT_EQ(full, std::wstring(data.szInfo));
        else
            EXPECT_EQ(full, std::wstring(data.szInfoTitle));
        EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, image), window, 1).result);
    }
}

// Each malformed add must leave the table and the taskbar untouched, and must be answered with
// ERROR_INVALID_DATA exactly when enough of the record is present to read its key.
TEST(TrayMirror, TruncatedAndOversizedRecordsAreRefusedAndAnsweredWhenTheirKeyIsReadable)
{
    NotifyIconImage good = MakeIcon(0x3001, 5, u"Good");
    Bytes payload;
    ASSERT_TRUE(EncodePayload(TrayAdd{0, good}, &payload));
    // Keeps only the first `words` 4-byte words of the valid payload and frames them again as an
    // add, so cut(16) is 64 bytes.
    auto cut = [&](size_t words) { return EncodePacketBytes(PKT_TRAY_ADD, Bytes(payload.begin(), payload.begin() + 4 * words)); };
    Bytes longer = payload;
    // One extra zero word after a record that is otherwise complete.
    longer.insert(longer.end(), 4, 0);
    Bytes badMarker = payload;
    // The icon block's marker word follows the 17 fixed words, the tip block and two absent texts.
    const size_t markerWord = 17 + 3 + 2;
    // Word 22 starts at byte 88; setting its first byte to 2 gives the marker a value other than 0
    // or 1.
    badMarker[4 * markerWord] = 2;
    // The writer refuses a text that leaves its field no room for the terminator, so such a record
    // is made from one whose text fills the field exactly: a text one character longer has a
    // block of the same size, its terminator moved into the padding.
    auto oneCharTooLong = [&](std::u16string NotifyIconImage::*text, size_t fieldChars) {
        NotifyIconImage image = good;
        image.flags |= kNifInfo;
        image.*text = std::u16string(fieldChars - 1, u'x');
        Bytes bytes;
        EXPECT_TRUE(EncodePayload(TrayAdd{0, image}, &bytes));
        // Text blocks start after the 17 fixed words (68 bytes). The loop adds the blocks of the
        // texts that come before the chosen one: nothing for the tip, the tip block for the info,
        // and both blocks for the info title.
        size_t offset = 4 * 17;
        for (std::u16string NotifyIconImage::*field : {&NotifyIconImage::tip, &NotifyIconImage::info}) {
            if (field == text)
                break;
            offset += WideStringBlockBytes((image.*field).size());
        }
        // 2*(fieldChars-1) bytes into the block is where the terminator of a full-length text
        // lies. For the tip that is 68 + 254 = 322.
        offset += 2 * (fieldChars - 1);
        // Confirms the terminator really is there before it is overwritten.
        EXPECT_EQ(0, bytes[offset] | bytes[offset + 1]);
        // With the terminator replaced by a character, the text is one character longer than its
        // field can hold, while the block size is unchanged.
        bytes[offset] = 'x';
        return EncodePacketBytes(PKT_TRAY_ADD, bytes);
    };
    // A balloon block in a version-3 record: the shell writes one only for version 4.
    NotifyIconImage withBalloon = good;
    withBalloon.hasBalloonImage = true;
    withBalloon.balloonColor.fill(0x33);
    Bytes version3Balloon;
    ASSERT_TRUE(EncodePayload(TrayAdd{0, withBalloon}, &version3Balloon));
    // Relabels the record as version 3 while it still carries the balloon block.
    version3Balloon[4] = 3; // word 0 of the record, after the system-process word

    // `answered` is false only where the cut falls before the key words, so no key can be named in
    // an answer.
    const struct {
        const char* name;
        Bytes packet;
        bool answered;
    } cases[] = {
        {"cut inside the fixed words", cut(9), false},
        {"cut after the key", cut(16), true},
        {"cut inside the tip", cut(18), true},
        {"cut inside the icon pixels", cut(60), true},
        {"one word too many", EncodePacketBytes(PKT_TRAY_ADD, longer), true},
        {"icon marker neither 0 nor 1", EncodePacketBytes(PKT_TRAY_ADD, badMarker), true},
        {"tip longer than its field", oneCharTooLong(&NotifyIconImage::tip, 128), true},
        {"info longer than its field", oneCharTooLong(&NotifyIconImage::info, 256), true},
        {"info title longer than its field", oneCharTooLong(&NotifyIconImage::infoTitle, 64), true},
        {"version 3 with a balloon block", EncodePacketBytes(PKT_TRAY_ADD, version3Balloon), true},
        {"modify cut inside the tip", [&] {
             // A modify payload has no leading system-process word, unlike TrayAdd, so 17 words
             // ends exactly where the tip block would begin.
             Bytes modify;
             EncodePayload(good, &modify);
             modify.resize(4 * 17);
             return EncodePacketBytes(PKT_TRAY_MODIFY, modify);
         }(), true},
    };
    const size_t tableBefore = TrayIconCount();
    for (const auto& c : cases) {
        const size_t mark = Taskbar().CallCount();
        const size_t before = FakeRdpClient::Get().WrittenCount();
        // Delivered directly rather than through Command, because some cases expect no answer at
        // all and Command would wait for one.
        FakeRdpClient::Get().Deliver(c.packet);
        Settle();
        EXPECT_EQ(mark, Taskbar().CallCount()) << c.name << ": no local call";
        size_t answers = 0;
        for (const WrittenPacket& written : WrittenOfType(PKT_TRAY_RESULT, before)) {
            TrayResult result;
            ASSERT_TRUE(written.Decode(&result));
            // Only answers for this record's key are counted, so the result of a refusal and any
            // other traffic are kept apart.
            if (result.key.window == 0x3001 && result.key.id == 5) {
                ++answers;
                EXPECT_EQ(0u, result.result) << c.name;
                EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_DATA), result.errorCode) << c.name;
            }
        }
        EXPECT_EQ(c.answered ? 1u : 0u, answers) << c.name;
        // A refused record never enters the table.
        EXPECT_EQ(tableBefore, TrayIconCount()) << c.name;
    }
    // The intact record is still mirrored afterwards.
    EXPECT_EQ(1u, Command(AddPacket(good), 0x3001, 5).result);
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, good), 0x3001, 5).result);
}

TEST(TrayMirror, ResultsOfTheLocalCallsGoBackWithTheirErrors)
{
    const struct {
        const char* name;
        // Each entry is the error the fake taskbar gives one call in turn, with 0 meaning success;
        // the list sets how many tries a command makes.
        std::initializer_list<DWORD> failures;
        size_t calls;
        uint32_t result;
        uint32_t error;
    } cases[] = {
        {"success", {}, 1, 1, 0},
        {"access denied is not retried", {ERROR_ACCESS_DENIED}, 1, 0, ERROR_ACCESS_DENIED},
        {"a time-out is retried", {ERROR_TIMEOUT, 0}, 2, 1, 0},
        {"three time-outs fail", {ERROR_TIMEOUT, ERROR_TIMEOUT, ERROR_TIMEOUT}, 3, 0, ERROR_TIMEOUT},
    };
    uint32_t window = 0x4000;
    for (const auto& c : cases) {
        ++window;
        NotifyIconImage image = MakeIcon(window, 3, u"R");
        ASSERT_EQ(1u, Command(AddPacket(image), window, 3).result) << c.name;
        // Both a modify and a set-focus go through the same handling of failures and retries.
        const uint32_t packetTypes[] = {PKT_TRAY_MODIFY, PKT_TRAY_SETFOCUS};
        for (uint32_t type : packetTypes) {
            const size_t mark = Taskbar().CallCount();
            Taskbar().FailNext(c.failures);
            const DWORD start = SteadyMs();
            TrayResult result = Command(MakePacket(type, image), window, 3);
            EXPECT_EQ(c.result, result.result) << c.name << " " << type;
            EXPECT_EQ(c.error, result.errorCode) << c.name << " " << type;
            EXPECT_EQ(c.calls, CallsSince(mark).size()) << c.name << " " << type;
            if (c.calls > 1) {
                // Tries are 100 ms apart, with 10 ms of slack per gap: three calls must take at
                // least 2 * 90 = 180 ms.
                EXPECT_GE(SteadyMs() - start, 90u * (c.calls - 1)) << "100 ms between tries";
            }
        }
        // Clears the failure list so the clean-up delete reaches the taskbar normally.
        Taskbar().FailNext({});
        EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, image), window, 3).result);
    }
    // A failed delete is answered with its error, and the icon is forgotten all the same.
    NotifyIconImage image = MakeIcon(0x4100, 3, u"R");
    ASSERT_EQ(1u, Command(AddPacket(image), 0x4100, 3).result);
    // The delete's only local call fails with this error.
    Taskbar().FailNext({ERROR_INVALID_WINDOW_HANDLE});
    TrayResult failed = Command(MakePacket(PKT_TRAY_DELETE, image), 0x4100, 3);
    EXPECT_EQ(0u, failed.result);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE), failed.errorCode);
    // The second delete gets 23, so the failed delete still removed the record from the table.
    EXPECT_EQ(23u, Command(MakePacket(PKT_TRAY_DELETE, image), 0x4100, 3).errorCode);
}

// Repeated uIDs, repeated adds, set-version, set-focus, GUID icons and the icon rectangle, all
// sharing one call mark.
TEST(TrayMirror, KeysGuidsRepeatedAddsVersionFocusAndRectangle)
{
    // Same uID, two windows: two local keys. The second add of one of them is a modify that keeps
    // its key and its first icon.
    const size_t mark = Taskbar().CallCount();
    NotifyIconImage first = MakeIcon(0x5001, 9, u"One", 0x20);
    NotifyIconImage second = MakeIcon(0x5002, 9, u"Two", 0x30);
    // Both icons have remote uID 9 but different windows, so the table keys them by window and uID
    // together.
    ASSERT_EQ(1u, Command(AddPacket(first), 0x5001, 9).result);
    ASSERT_EQ(1u, Command(AddPacket(second), 0x5002, 9).result);
    NotifyIconImage again = MakeIcon(0x5001, 9, u"One again", 0x70);
    // A second add for an existing window and uID.
    EXPECT_EQ(1u, Command(AddPacket(again), 0x5001, 9).result);
    std::vector<NotifyCall> calls = CallsSince(mark);
    ASSERT_EQ(3u, calls.size());
    EXPECT_NE(calls[0].data.uID, calls[1].data.uID);
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), calls[2].message);
    EXPECT_EQ(calls[0].data.uID, calls[2].data.uID);
    EXPECT_EQ(std::wstring(L"One again (Remote)"), calls[2].data.szTip);
    // Seed 0x20 from the first add, not 0x70: the repeated add changes the tip but keeps the icon
    // it first got.
    ExpectPixels(calls[2], 0x20);

    // Version 4 for the local icon, and the focus.
    NotifyIconImage version = first;
    // The requested version travels in timeoutOrVersion.
    version.timeoutOrVersion = 4;
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_SETVERSION, version), 0x5001, 9).result);
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_SETFOCUS, first), 0x5001, 9).result);
    calls = CallsSince(mark);
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_SETVERSION), calls[3].message);
    EXPECT_EQ(4u, calls[3].data.uVersion);
    // Set-version is sent under the first icon's local key.
    EXPECT_EQ(calls[0].data.uID, calls[3].data.uID);
    EXPECT_EQ(static_cast<DWORD>(NIM_SETFOCUS), calls[4].message);

    // An icon with a GUID is shown under a local GUID and deleted by its remote one.
    NotifyIconImage guided = MakeIcon(0x5003, 1, u"G");
    guided.flags |= kNifGuid;
    guided.guidItem.data1 = 0xA1B2C3D4;
    guided.guidItem.data2 = 0x1234;
    guided.guidItem.data3 = 0x5678;
    guided.guidItem.data4[7] = 0x99;
    ASSERT_EQ(1u, Command(AddPacket(guided), 0x5003, 1).result);
    NotifyIconImage byGuid = guided;
    // The delete names a different window and uID. The GUID alone must find the icon, and the
    // answer is keyed by the packet's own window and uID.
    byGuid.window = 0x7777; // the GUID alone names the icon
    byGuid.id = 42;
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, byGuid), 0x7777, 42).result);
    calls = CallsSince(mark);
    ASSERT_EQ(7u, calls.size());
    const GUID remote = {0xA1B2C3D4, 0x1234, 0x5678, {0, 0, 0, 0, 0, 0, 0, 0x99}};
    // The local icon gets a GUID that differs from the remote one.
    EXPECT_NE(0, memcmp(&remote, &calls[5].data.guidItem, sizeof remote));
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), calls[6].message);
    // The delete uses the same local GUID that was added.
    EXPECT_EQ(0, memcmp(&calls[5].data.guidItem, &calls[6].data.guidItem, sizeof remote));

    // The rectangle: asked for the local icon, answered in the shell's word order.
    Taskbar().SetRect(S_OK, RECT{100, 200, 116, 216});
    TrayGetRectRequest request;
    request.key.window = 0x5002;
    request.key.id = 9;
    std::vector<WrittenPacket> answers = DeliverAndWait(MakePacket(PKT_TRAY_GETRECT, request), PKT_TRAY_GETRECT, 1);
    ASSERT_EQ(1u, answers.size());
    TrayGetRectAnswer answer;
    ASSERT_TRUE(answers[0].Decode(&answer));
    // Each field is checked by name, so swapping left and top in the answer would fail here.
    EXPECT_EQ(200, answer.top);
    EXPECT_EQ(100, answer.left);
    EXPECT_EQ(216, answer.bottom);
    EXPECT_EQ(116, answer.right);
    EXPECT_EQ(0x5002u, answer.key.window);
    EXPECT_EQ(9u, answer.key.id);
    std::vector<NOTIFYICONIDENTIFIER> asked = Taskbar().RectCalls();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(SessionWindow(), asked.back().hWnd);
    // The request names remote window 0x5002, and the shell is asked about that icon's local key,
    // not the remote uID.
    EXPECT_EQ(calls[1].data.uID, asked.back().uID);
    // Unknown icon or a failing shell: no answer.
    const size_t before = FakeRdpClient::Get().WrittenCount();
    // An unknown remote window: there is nothing to ask the shell about.
    request.key.window = 0x5999;
    FakeRdpClient::Get().Deliver(MakePacket(PKT_TRAY_GETRECT, request));
    // A shell that fails the request.
    Taskbar().SetRect(E_FAIL, RECT{});
    request.key.window = 0x5002;
    FakeRdpClient::Get().Deliver(MakePacket(PKT_TRAY_GETRECT, request));
    Settle();
    // Neither request produces a PKT_TRAY_GETRECT answer.
    EXPECT_TRUE(WrittenOfType(PKT_TRAY_GETRECT, before).empty());

    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, first), 0x5001, 9).result);
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, second), 0x5002, 9).result);
}

TEST(TrayMirror, CallbacksOfBothNotifyVersionsReachTheRemoteOwner)
{
    NotifyIconImage older = MakeIcon(0x6001, 11, u"Old");
    // A uID above 0xFFFF, so the version-4 expectations show that only its low 16 bits (0x2345)
    // are carried.
    NotifyIconImage newer = MakeIcon(0x6002, 0x12345, u"New");
    newer.callbackMessage = 0x8555;
    const size_t mark = Taskbar().CallCount();
    ASSERT_EQ(1u, Command(AddPacket(older), 0x6001, 11).result);
    ASSERT_EQ(1u, Command(AddPacket(newer), 0x6002, 0x12345).result);
    std::vector<NotifyCall> calls = CallsSince(mark);
    ASSERT_EQ(2u, calls.size());
    const UINT oldKey = calls[0].data.uID, newKey = calls[1].data.uID;

    // The cursor is read back rather than assumed, because the position actually set can differ
    // from the one asked for.
    SetCursorPos(321, 234);
    POINT cursor = {};
    GetCursorPos(&cursor);
    // Cases are sent in order and depend on it. The second move comes right after the first with
    // the cursor still in place, and that is why it sends nothing.
    const struct {
        const char* name;
        WPARAM wParam;
        LPARAM lParam;
        bool sent;
        TrayMessage expected;
    } cases[] = {
        {"older form, first move", oldKey, WM_MOUSEMOVE, true, {0x6001, 0x8123, 0, 11, WM_MOUSEMOVE, cursor.x, cursor.y}},
        {"older form, move without cursor movement", oldKey, WM_MOUSEMOVE, false, {}},
        {"older form, left button", oldKey, WM_LBUTTONDOWN, true, {0x6001, 0x8123, 0, 11, WM_LBUTTONDOWN, cursor.x, cursor.y}},
        {"older form, right button", oldKey, WM_RBUTTONDOWN, true, {0x6001, 0x8123, 0, 11, WM_RBUTTONDOWN, cursor.x, cursor.y}},
        // The anchor point equals the older icon's key: still the version-4 icon's event.
        {"version 4, anchor equal to another key", static_cast<WPARAM>(oldKey), MAKELPARAM(WM_CONTEXTMENU, newKey), true,
         {0x6002, 0x8555, 4, static_cast<uint32_t>(oldKey), (0x2345u << 16) | WM_CONTEXTMENU, cursor.x, cursor.y}},
        {"version 4, left button", MAKEWPARAM(300, 500), MAKELPARAM(WM_LBUTTONUP, newKey), true,
         {0x6002, 0x8555, 4, MAKEWPARAM(300, 500), (0x2345u << 16) | WM_LBUTTONUP, cursor.x, cursor.y}},
        {"unknown key", 0x7FFF, WM_LBUTTONDOWN, false, {}},
        {"unknown version-4 key", 0, MAKELPARAM(WM_LBUTTONDOWN, 0x7FFF), false, {}},
    };
    for (const auto& c : cases) {
        const size_t before = FakeRdpClient::Get().WrittenCount();
        // Read before sending so the right-button case can detect the change.
        const int trayState = ActivationState::TrayOperationState();
        EXPECT_EQ(0, SendMessageW(SessionWindow(), kSystray, c.wParam, c.lParam)) << c.name;
        // Read at once: the session window's next activation (the context menu's own case asks
        // for one) ends the tray operation again.
        if (c.lParam == WM_RBUTTONDOWN)
            EXPECT_NE(trayState, ActivationState::TrayOperationState()) << "the right button counts as a tray operation";
        if (c.sent)
            EXPECT_TRUE(PumpUntil([&] { return !WrittenOfType(PKT_TRAY_MESSAGE, before).empty(); }, kWaitMs)) << c.name;
        else
            PumpFor(150);
        std::vector<WrittenPacket> sent = WrittenOfType(PKT_TRAY_MESSAGE, before);
        // Exactly one packet for each event that is sent.
        ASSERT_EQ(c.sent ? 1u : 0u, sent.size()) << c.name;
        if (!c.sent)
            continue;
        TrayMessage message;
        ASSERT_TRUE(sent[0].Decode(&message));
        EXPECT_EQ(c.expected.window, message.window) << c.name;
        EXPECT_EQ(c.expected.callbackMessage, message.callbackMessage) << c.name;
        EXPECT_EQ(c.expected.notifyVersion, message.notifyVersion) << c.name;
        EXPECT_EQ(c.expected.wParam, message.wParam) << c.name;
        EXPECT_EQ(c.expected.lParam, message.lParam) << c.name;
        EXPECT_EQ(c.expected.x, message.x) << c.name;
        EXPECT_EQ(c.expected.y, message.y) << c.name;
    }
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, older), 0x6001, 11).result);
    EXPECT_EQ(1u, Command(MakePacket(PKT_TRAY_DELETE, newer), 0x6002, 0x12345).result);
}

TEST(TrayMirror, TaskbarCreatedDropsTheIconsAndTheWaitForThemExpires)
{
    // Starts from a clean tracker, since this test counts icons and expected re-adds from zero.
    PluginSession::Get().Track().ResetForTest();
    NotifyIconImage a = MakeIcon(0x7001, 1, u"A"), b = MakeIcon(0x7002, 1, u"B"), system = MakeIcon(0x7003, 1, u"S");
    ASSERT_EQ(1u, Command(AddPacket(a), 0x7001, 1).result);
    ASSERT_EQ(1u, Command(AddPacket(b), 0x7002, 1).result);
    // The extra argument marks the icon as belonging to a system process.
    ASSERT_EQ(1u, Command(AddPacket(system, 1), 0x7003, 1).result);
    EXPECT_EQ(2u, PluginSession::Get().Track().Get().icons) << "an icon of a system process is not counted";
    const size_t probesBefore = Taskbar().ProbeCalls().size();
    // Waits for at least two probes, so the latest one comes after the first probe has been added.
    ASSERT_TRUE(PumpUntil([&] { return Taskbar().ProbeCalls().size() > probesBefore + 1; }, kWaitMs));
    const NotifyCall probe = Taskbar().ProbeCalls().back();
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), probe.message) << "added once, then modified";
    // The probe's state mask and state keep it hidden.
    EXPECT_EQ(static_cast<DWORD>(NIS_HIDDEN), probe.data.dwState & probe.data.dwStateMask) << "the probe is never shown";

    SetTrayReAddWaitMs(1500);
    const size_t before = FakeRdpClient::Get().WrittenCount();
    // SendMessageW runs the handler to completion before it returns, so the packet can be checked
    // without pumping.
    SendMessageW(SessionWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    std::vector<WrittenPacket> created = WrittenOfType(PKT_TASKBAR_CREATED, before);
    ASSERT_EQ(1u, created.size());
    TaskbarCreated alive;
    ASSERT_TRUE(created[0].Decode(&alive));
    EXPECT_EQ(1u, alive.alive);
    EXPECT_EQ(0u, TrayIconCount());
    // Two re-adds are expected, one for each counted icon; the system-process icon is not among
    // them.
    EXPECT_EQ(2u, PluginSession::Get().Track().Get().expected);
    EXPECT_EQ(0u, PluginSession::Get().Track().Get().icons);
    // The new taskbar gets the probe added again, not modified.
    const size_t probesAfter = Taskbar().ProbeCalls().size();
    ASSERT_TRUE(PumpUntil([&] { return Taskbar().ProbeCalls().size() > probesAfter; }, kWaitMs));
    // The first probe after TaskbarCreated is an NIM_ADD.
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), Taskbar().ProbeCalls()[probesAfter].message);
    EXPECT_TRUE(IsTaskbarMarkedAlive());

    // One program adds its icon again (a new local key); the other never does.
    const size_t mark = Taskbar().CallCount();
    // Because the table was emptied, this add reaches the taskbar as a fresh NIM_ADD under a new
    // local key, not as a modify.
    ASSERT_EQ(1u, Command(AddPacket(a), 0x7001, 1).result);
    ASSERT_EQ(1u, CallsSince(mark).size());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), CallsSince(mark)[0].message);
    // One expected icon is still missing after `a` returned.
    EXPECT_EQ(1u, PluginSession::Get().Track().Get().expected);
    EXPECT_EQ(1u, PluginSession::Get().Track().Get().icons);
    // 5000 ms leaves ample room over the 1500 ms wait set above.
    EXPECT_TRUE(PumpUntil([] { return PluginSession::Get().Track().Get().expected == 0; }, 5000))
        << "the wait for the missing icon expires";
    SetTrayReAddWaitMs(kTrayReAddWaitMs);

    // A failing probe marks the taskbar dead once and tells the shell; probing stops until the
    // next "TaskbarCreated".
    const size_t deadBefore = FakeRdpClient::Get().WrittenCount();
    // Every probe from now on fails with this error.
    Taskbar().SetProbeError(ERROR_INVALID_WINDOW_HANDLE);
    ASSERT_TRUE(PumpUntil([&] { return !WrittenOfType(PKT_TASKBAR_CREATED, deadBefore).empty(); }, kWaitMs));
    EXPECT_FALSE(IsTaskbarMarkedAlive());
    const size_t probesDead = Taskbar().ProbeCalls().size();
    PumpFor(700);
    // No probes in 700 ms: probing has stopped.
    EXPECT_EQ(probesDead, Taskbar().ProbeCalls().size());
    std::vector<WrittenPacket> dead = WrittenOfType(PKT_TASKBAR_CREATED, deadBefore);
    // Only one dead notice, however many probes failed before probing stopped.
    ASSERT_EQ(1u, dead.size());
    ASSERT_TRUE(dead[0].Decode(&alive));
    EXPECT_EQ(0u, alive.alive);
    Taskbar().SetProbeError(0);
    // A new TaskbarCreated marks the taskbar alive again and restarts probing.
    SendMessageW(SessionWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(IsTaskbarMarkedAlive());
    EXPECT_TRUE(PumpUntil([&] { return Taskbar().ProbeCalls().size() > probesDead; }, kWaitMs));

    // Icon `a` was re-added after the first TaskbarCreated, and the second one dropped it again.
    EXPECT_EQ(23u, Command(MakePacket(PKT_TRAY_DELETE, a), 0x7001, 1).errorCode) << "the second restart dropped it too";
    // Leaves a clean tracker for the tests that follow.
    PluginSession::Get().Track().ResetForTest();
}

TEST(TrayMirror, LeavingTheChannelDeletesEveryMirroredIconUnderItsLocalName)
{
    NotifyIconImage plain = MakeIcon(0x8001, 2, u"P");
    NotifyIconImage guided = MakeIcon(0x8002, 3, u"G");
    guided.flags |= kNifGuid;
    guided.guidItem.data1 = 0x0BADF00D;
    const size_t mark = Taskbar().CallCount();
    ASSERT_EQ(1u, Command(AddPacket(plain), 0x8001, 2).result);
    ASSERT_EQ(1u, Command(AddPacket(guided), 0x8002, 3).result);
    std::vector<NotifyCall> added = CallsSince(mark);
    ASSERT_EQ(2u, added.size());

    // What VirtualChannelExit does first.
    RemoveAllTrayIcons();
    // Skips the two adds, so only the calls made by RemoveAllTrayIcons remain.
    std::vector<NotifyCall> calls = CallsSince(mark + 2);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), calls[0].message);
    EXPECT_EQ(SessionWindow(), calls[0].data.hWnd);
    EXPECT_EQ(added[0].data.uID, calls[0].data.uID);
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), calls[1].message);
    // The GUID icon is deleted with NIF_GUID as its only flag, so the shell looks it up by the
    // GUID.
    EXPECT_EQ(static_cast<UINT>(NIF_GUID), calls[1].data.uFlags);
    EXPECT_EQ(0, memcmp(&added[1].data.guidItem, &calls[1].data.guidItem, sizeof(GUID))) << "by its local GUID";
    // Both icon handles are destroyed along with their icons.
    EXPECT_FALSE(IconHandleAlive(added[0].data.hIcon));
    EXPECT_FALSE(IconHandleAlive(added[1].data.hIcon));
    EXPECT_EQ(0u, TrayIconCount());
    PluginSession::Get().Track().ResetForTest();
}

// The record leaves the table (the channel is left, or the taskbar was created anew) on the
// session window's thread while task thread 1 is between putting it there and adding its icon.
// The icon added after that delete must go again, or it stays in the notification area.
TEST(TrayMirror, AnIconDroppedWhileItIsAddedIsDeletedAgain)
{
    const struct {
        const char* name;
        void (*drop)();
    } cases[] = {{"leaving the channel", &RemoveAllTrayIcons},
                 {"TaskbarCreated", &RemoveTrayIconsAfterTaskbarCreated}};
    uint32_t window = 0x9001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = Taskbar().CallCount();
        // The hook runs `drop` when the next add is made, so the record has already left the table
        // when its icon is added.
        Taskbar().BeforeNextAdd(c.drop);
        EXPECT_EQ(1u, Command(AddPacket(MakeIcon(window, 1, u"D")), window, 1).result);
        std::vector<NotifyCall> calls = CallsSince(mark);
        // The local key is read from the add call, because the table no longer holds it.
        auto add = std::find_if(calls.begin(), calls.end(), [](const NotifyCall& call) { return call.message == NIM_ADD; });
        ASSERT_NE(calls.end(), add);
        const UINT key = add->data.uID;
        // Searches from the end, so `last` is the final call made for that key.
        auto last = std::find_if(calls.rbegin(), calls.rend(), [&](const NotifyCall& call) { return call.data.uID == key; });
        // The last call for that key must be a delete, or the icon would stay in the notification
        // area.
        EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), last->message) << "the last call for local key " << key;
        EXPECT_EQ(SessionWindow(), last->data.hWnd);
        EXPECT_EQ(0u, TrayIconCount());
        // Each case gets a new remote window.
        ++window;
    }
    // Both kinds of drop also touch the tracker, so it is reset for the tests that follow.
    PluginSession::Get().Track().ResetForTest();
}
