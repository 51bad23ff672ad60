// The channel protocol against its golden bytes: every packet code in each direction it travels
// and the tray record. The fixtures are hand-written from the layouts (fixtures/*.hex); the
// encoders must produce them byte for byte, the decoders must give back the values, and every
// shortened copy must be refused (the bytes come from the other side of the connection).
#include "GuardedBytes.h"
#include "PayloadEquality.h"
#include "ProtocolFixtures.h"

#include <libcommon/HelloPackets.h>
#include <libcommon/NotifyIconImage.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/PacketHeader.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WorkAreaPackets.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// Window handle shared by most cases and by HandMadeTrayRecord, so hand-made and encoded tray
// records agree on it.
constexpr uint32_t kWindow = 0x000A01B2;

// Each byte of this GUID differs from the others, so a swapped field or a wrong byte order changes
// the encoded bytes and fails the fixture comparison.
WireGuid SessionGuid()
{
    WireGuid guid;
    guid.data1 = 0x12345678;
    guid.data2 = 0x9abc;
    guid.data3 = 0xdef0;
    const uint8_t data4[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    std::copy(data4, data4 + 8, guid.data4);
    return guid;
}

WireGuid IconGuid()
{
    WireGuid guid;
    guid.data1 = 0xA1B2C3D4;
    guid.data2 = 0xE5F6;
    guid.data3 = 0x0718;
    const uint8_t data4[8] = {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
    std::copy(data4, data4 + 8, guid.data4);
    return guid;
}

// Fills N bytes by repeating unit cyclically. For example, {0x0a, 0x0b, 0x0c} gives 0a 0b 0c 0a 0b
// 0c ... up to N. Different units per image make a mix-up between color and mask, or small and
// big, visible in the bytes.
template <size_t N>
std::array<uint8_t, N> Pattern(std::initializer_list<uint8_t> unit)
{
    std::array<uint8_t, N> pixels = {};
    const std::vector<uint8_t> bytes(unit);
    for (size_t i = 0; i < N; ++i)
        pixels[i] = bytes[i % bytes.size()];
    return pixels;
}

// An app struct as the client's library lays it out: size word, then three UTF-16 texts with
// their zero units.
Bytes MakeAppStruct(const std::u16string& program, const std::u16string& arguments, const std::u16string& directory)
{
    // The first four bytes hold the size word; they are filled in at the end, once the texts are
    // appended. For example, u"ab.exe", u"", u"" gives 4 + 14 + 2 + 2 = 22 bytes, which is not a
    // multiple of four. That is the case the ".unaligned" fixture covers.
    Bytes block(4);
    for (const std::u16string* text : {&program, &arguments, &directory}) {
        for (char16_t c : *text) {
            // Each UTF-16 unit is stored low byte first.
            block.push_back(static_cast<uint8_t>(c));
            block.push_back(static_cast<uint8_t>(c >> 8));
        }
        block.push_back(0);
        block.push_back(0);
    }
    // The size word counts the whole block, itself included.
    StoreLE32(block.data(), static_cast<uint32_t>(block.size()));
    return block;
}

// Sets every field, both image blocks included. The same image is used as a bare record and inside
// PKT_TRAY_ADD, so both fixtures must agree on its encoding.
NotifyIconImage FullVersion4Image()
{
    NotifyIconImage image;
    image.version = 4;
    image.window = kWindow;
    image.id = 7;
    image.flags = kNifMessage | kNifIcon | kNifTip | kNifInfo | kNifGuid | kNifShowTip;
    image.callbackMessage = 0x8001;
    image.icon = 0x00350f21;
    image.timeoutOrVersion = 4;
    image.infoFlags = kNiifUser | kNiifLargeIcon;
    image.guidItem = IconGuid();
    image.balloonIcon = 0x00360f22;
    image.tip = u"Vek";
    image.info = u"Hi";
    image.infoTitle = u"";
    image.hasIconImage = true;
    image.iconColor = Pattern<kSmallIconPixelBytes>({0x0a, 0x0b, 0x0c});
    image.iconMask = Pattern<kSmallIconPixelBytes>({0, 0, 0, 0xff, 0xff, 0xff});
    image.hasBalloonImage = true;
    image.balloonColor = Pattern<kSmallIconPixelBytes>({0x0d, 0x0e, 0x0f});
    image.balloonMask = Pattern<kSmallIconPixelBytes>({0xff, 0xff, 0xff, 0, 0, 0});
    return image;
}

// Only the leading fields are set; everything else keeps NotifyIconImage's defaults, which is what
// the fixtures built from it expect.
NotifyIconImage PlainImage(uint32_t version, uint32_t id, uint32_t flags, uint32_t callbackMessage)
{
    NotifyIconImage image;
    image.version = version;
    image.window = kWindow;
    image.id = id;
    image.flags = flags;
    image.callbackMessage = callbackMessage;
    return image;
}

// One fixture and the typed value that its payload must encode from and decode to.
struct Case {
    std::string fixture;
    uint32_t code;  // the packet code; unused for a record
    bool isRecord;  // the fixture is a payload without a header
    std::function<bool(Bytes*)> encode;
    // True only when the bytes decode and the result equals the expected value.
    std::function<bool(const uint8_t*, size_t)> decodesToValue;
    // Only whether decoding succeeds. The truncation test uses it, where no value can be expected.
    std::function<bool(const uint8_t*, size_t)> decodes;
};

template <class T>
Case MakeCase(const std::string& fixture, uint32_t code, const T& value, bool isRecord = false)
{
    Case c;
    c.fixture = fixture;
    c.code = code;
    c.isRecord = isRecord;
    // The lambdas capture value by copy, so each Case owns its value after MakeCase returns.
    c.encode = [value](Bytes* out) { return EncodePayload(value, out); };
    c.decodesToValue = [value](const uint8_t* data, size_t size) {
        T got;
        return DecodePayload(data, size, &got) && got == value;
    };
    c.decodes = [](const uint8_t* data, size_t size) {
        T got;
        return DecodePayload(data, size, &got);
    };
    return c;
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    // Packets whose payload is empty. Their fixtures are a header alone.
    for (auto [name, code] : std::vector<std::pair<const char*, uint32_t>>{
             {"s2c_PKT_NULL", PKT_NULL},
             {"s2c_PKT_UPDATE_BEGIN", PKT_UPDATE_BEGIN},
             {"s2c_PKT_UPDATE_END", PKT_UPDATE_END},
             {"s2c_PKT_DISCONNECT", PKT_DISCONNECT},
             {"s2c_PKT_APPSTARTFAILED", PKT_APPSTARTFAILED},
             {"s2c_PKT_ENDSESSION", PKT_ENDSESSION},
             {"c2s_PKT_DODISCONNECT", PKT_DODISCONNECT}})
        cases.push_back(MakeCase(name, code, EmptyPayload()));

    WindowChanged changed;
    changed.window = kWindow;
    changed.left = -8;
    changed.top = 20;
    changed.right = 1288;
    changed.bottom = 1000;
    changed.exStyle = 0x00040100;
    changed.state = WindowChanged::kNew;
    changed.iconic = 0;
    changed.visible = 1;
    cases.push_back(MakeCase("s2c_PKT_WINDOW_CHANGED", PKT_WINDOW_CHANGED, changed));
    cases.push_back(MakeCase("s2c_PKT_WINDOW_NEW", PKT_WINDOW_NEW, WindowNew{kWindow, 1, "C:\\Windows\\notepad.exe"}));
    cases.push_back(MakeCase("s2c_PKT_WINDOW_CLOSE", PKT_WINDOW_CLOSE, WindowTarget{kWindow}));
    cases.push_back(MakeCase("s2c_PKT_WINDOW_TITLE", PKT_WINDOW_TITLE, WindowTitle{kWindow, "Untitled - Notepad"}));
    cases.push_back(MakeCase("s2c_PKT_WINDOW_TITLE.empty", PKT_WINDOW_TITLE, WindowTitle{kWindow, ""}));
    cases.push_back(MakeCase("s2c_PKT_WINDOW_TITLE.abc", PKT_WINDOW_TITLE, WindowTitle{kWindow, "abc"}));
    WindowIcon icon;
    icon.window = kWindow;
    icon.smallColor = Pattern<kSmallIconPixelBytes>({0x10, 0x20, 0x30});
    icon.smallMask = Pattern<kSmallIconPixelBytes>({0, 0, 0, 0xff, 0xff, 0xff});
    icon.bigColor = Pattern<kBigIconPixelBytes>({0x40, 0x50, 0x60});
    icon.bigMask = Pattern<kBigIconPixelBytes>({0xff, 0xff, 0xff, 0, 0, 0});
    cases.push_back(MakeCase("s2c_PKT_WINDOW_ICON", PKT_WINDOW_ICON, icon));
    cases.push_back(MakeCase("s2c_PKT_WINDOW_ACTIVATE", PKT_WINDOW_ACTIVATE, WindowTarget{kWindow}));
    cases.push_back(MakeCase("s2c_PKT_GETWORKAREA", PKT_GETWORKAREA, WorkAreaRequest{0xff00ff}));
    // The same ShellHello values come back in the client's hello, so the two fixtures can be
    // cross-checked.
    cases.push_back(MakeCase("s2c_PKT_HELLO", PKT_HELLO, ShellHello{SessionGuid(), 20, 5}));
    cases.push_back(MakeCase("s2c_PKT_TRAY_GETRECT", PKT_TRAY_GETRECT, TrayGetRectRequest{{kWindow, 7, IconGuid()}}));

    // Records carry no header; code 0 is never read because isRecord skips every header step.
    cases.push_back(MakeCase("record_NotifyIconImage.v4_full", 0, FullVersion4Image(), true));
    NotifyIconImage version1 = PlainImage(1, 3, kNifMessage | kNifTip | kNifInfo, 0x8001);
    version1.tip = u"A";
    cases.push_back(MakeCase("record_NotifyIconImage.v1_tip", 0, version1, true));
    cases.push_back(MakeCase("s2c_PKT_TRAY_ADD", PKT_TRAY_ADD, TrayAdd{1, FullVersion4Image()}));
    cases.push_back(MakeCase("s2c_PKT_TRAY_DELETE", PKT_TRAY_DELETE, PlainImage(3, 7, kNifMessage, 0x8001)));
    NotifyIconImage modify = PlainImage(3, 7, kNifIcon | kNifTip | kNifState, 0x8001);
    modify.icon = 0x00350f21;
    modify.stateMask = 1;
    modify.tip = u"Tip 1";
    modify.hasIconImage = true;
    modify.iconColor = Pattern<kSmallIconPixelBytes>({0x11, 0x22, 0x33});
    cases.push_back(MakeCase("s2c_PKT_TRAY_MODIFY", PKT_TRAY_MODIFY, modify));
    NotifyIconImage setVersion = PlainImage(4, 7, kNifGuid, 0);
    setVersion.timeoutOrVersion = 4;
    setVersion.guidItem = IconGuid();
    cases.push_back(MakeCase("s2c_PKT_TRAY_SETVERSION", PKT_TRAY_SETVERSION, setVersion));
    cases.push_back(MakeCase("s2c_PKT_TRAY_SETFOCUS", PKT_TRAY_SETFOCUS, PlainImage(3, 9, 0, 0)));

    cases.push_back(MakeCase("c2s_PKT_WINDOW_CLOSE", PKT_WINDOW_CLOSE, WindowTarget{kWindow}));
    cases.push_back(MakeCase("c2s_PKT_WINDOW_ACTIVATE", PKT_WINDOW_ACTIVATE, WindowTarget{0}));
    cases.push_back(MakeCase("c2s_PKT_WORKAREA", PKT_WORKAREA, WorkArea{-1280, 0, 1280, 994}));
    cases.push_back(MakeCase("c2s_PKT_DISCONNECT", PKT_DISCONNECT, DisconnectRequest{20000}));
    cases.push_back(MakeCase("c2s_PKT_EXECUTE", PKT_EXECUTE, ExecuteRequest{MakeAppStruct(u"C:\\x.exe", u"/a", u"C:\\")}));
    // Empty argument and directory texts make the block 22 bytes long, so the payload does not end
    // on a four-byte boundary.
    cases.push_back(MakeCase("c2s_PKT_EXECUTE.unaligned", PKT_EXECUTE, ExecuteRequest{MakeAppStruct(u"ab.exe", u"", u"")}));
    cases.push_back(MakeCase("c2s_PKT_POPUPSYSTEMMENU", PKT_POPUPSYSTEMMENU, PopupSystemMenu{kWindow, 100, -5}));
    ClientHello reply;
    // The echo is built from the very ShellHello used for s2c_PKT_HELLO.
    reply.echo = HelloEcho(ShellHello{SessionGuid(), 20, 5});
    reply.startOptions = 1;
    reply.notifyIconVersion = 4;
    reply.windows7 = 1;
    cases.push_back(MakeCase("c2s_PKT_HELLO", PKT_HELLO, reply));
    cases.push_back(MakeCase("c2s_PKT_TRAY_MESSAGE", PKT_TRAY_MESSAGE, TrayMessage{kWindow, 0x8001, 3, 7, 0x205, 1200, 1010}));
    cases.push_back(MakeCase("c2s_PKT_BACKGROUND_COLOR", PKT_BACKGROUND_COLOR, BackgroundColor{0x123456}));
    cases.push_back(MakeCase("c2s_PKT_TRAY_GETRECT", PKT_TRAY_GETRECT,
                             TrayGetRectAnswer{994, 1200, 1010, 1216, {kWindow, 7, IconGuid()}}));
    cases.push_back(MakeCase("c2s_PKT_WINDOW_MINIMIZE", PKT_WINDOW_MINIMIZE, WindowMinimize{kWindow, WindowMinimize::kMinimize}));
    cases.push_back(MakeCase("c2s_PKT_TASKBAR_CREATED", PKT_TASKBAR_CREATED, TaskbarCreated{1}));
    cases.push_back(MakeCase("c2s_PKT_TRAY_RESULT", PKT_TRAY_RESULT, TrayResult{1, 0, {kWindow, 7, IconGuid()}}));
    return cases;
}

// EXPECT rather than ASSERT: a missing or malformed fixture is reported and yields empty bytes,
// and the comparisons that follow fail for that case too.
Bytes Fixture(const std::string& name)
{
    Bytes bytes;
    EXPECT_TRUE(LoadProtocolFixture(name, &bytes)) << name;
    return bytes;
}

// The payload part of a fixture (all of it for a record).
Bytes PayloadOf(const Case& c, const Bytes& fixture)
{
    // A fixture shorter than a header is returned whole rather than cut, so the slice below never
    // starts past the end.
    if (c.isRecord || fixture.size() < kPacketHeaderBytes)
        return fixture;
    return Bytes(fixture.begin() + kPacketHeaderBytes, fixture.end());
}

const std::vector<uint32_t>& AllCodes()
{
    // Built once: PKT_NULL plus every code of the contiguous range from PKT_UPDATE_BEGIN to
    // PKT_ENDSESSION.
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> list{PKT_NULL};
        for (uint32_t code = PKT_UPDATE_BEGIN; code <= PKT_ENDSESSION; ++code)
            list.push_back(code);
        return list;
    }();
    return codes;
}

} // namespace

TEST(ProtocolFixtures, ParserReadsGroupsRepeatsAndCommentsAndRefusesMalformedText)
{
    Bytes bytes;
    // Trace: "# title" is dropped; "0102" gives 01 02; "a0B0" gives a0 b0 in either letter case;
    // "# comment 99" is dropped with its digits; "ff*3" gives three ff; the empty line adds
    // nothing; "00" ends the bytes.
    ASSERT_TRUE(ParseFixtureText("# title\n0102 a0B0 # comment 99\n  ff*3\n\n00", &bytes));
    EXPECT_EQ(bytes, (Bytes{0x01, 0x02, 0xa0, 0xb0, 0xff, 0xff, 0xff, 0x00}));
    // Refused in turn: an odd digit count, a non-hex digit, an empty count, a zero count, a
    // non-digit count and an empty hex part.
    for (const char* bad : {"012", "0g", "00*", "00*0", "00*x", "*2"})
        EXPECT_FALSE(ParseFixtureText(bad, &bytes)) << bad;
    EXPECT_FALSE(LoadProtocolFixture("no such fixture", &bytes));
}

// Every code of the system, in each direction it travels, has its golden packet, and every
// fixture has a case here (a fixture nobody checks would prove nothing).
TEST(ProtocolFixtures, EveryCodeHasAFixtureInEachDirectionAndEveryFixtureIsChecked)
{
    const std::vector<std::string> names = ProtocolFixtureNames();
    auto has = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    int directions = 0;
    for (uint32_t code : AllCodes()) {
        const char* name = PacketCodeName(code);
        if (!name) {
            // A code in the range without a name must be 1050; any other gap fails here.
            EXPECT_EQ(code, 1050u) << "only 1050 is unused";
            continue;
        }
        if (IsPacketCodeSentBy(code, PacketDirection::SessionToClient)) {
            EXPECT_TRUE(has(std::string("s2c_") + name)) << name;
            ++directions;
        }
        if (IsPacketCodeSentBy(code, PacketDirection::ClientToSession)) {
            EXPECT_TRUE(has(std::string("c2s_") + name)) << name;
            ++directions;
        }
    }
    // 20 matches the distinct session-to-client codes among AllCases and 14 the client-to-session
    // ones, so a new code or direction changes this total.
    EXPECT_EQ(directions, 20 + 14);

    std::vector<std::string> checked;
    for (const Case& c : AllCases())
        checked.push_back(c.fixture);
    std::sort(checked.begin(), checked.end());
    // Comparing the two sorted lists fails in either case: a fixture with no case, or a case with
    // no fixture. A fixture listed twice fails it too.
    EXPECT_EQ(checked, names);
}

TEST(ProtocolFixtures, HeaderCarriesVersionLengthAndCode)
{
    for (const Case& c : AllCases()) {
        if (c.isRecord)
            continue;
        SCOPED_TRACE(c.fixture);
        const Bytes fixture = Fixture(c.fixture);
        PacketHeader header;
        ASSERT_TRUE(DecodePacketHeader(fixture.data(), fixture.size(), &header));
        EXPECT_EQ(header.version, kPacketVersion);
        // The length field counts the whole packet, header included.
        EXPECT_EQ(header.length, fixture.size());
        EXPECT_EQ(header.type, c.code);
        EXPECT_EQ(header.clientNumber, 0u);
        EXPECT_EQ(CheckPacketBytes(fixture.data(), fixture.size()), PacketCheck::Ok);
        // The fixture's name is the code's name and a direction the code travels in.
        const std::string expected = std::string(c.fixture.substr(0, 4)) + PacketCodeName(c.code);
        EXPECT_EQ(c.fixture.substr(0, expected.size()), expected);
        EXPECT_TRUE(IsPacketCodeSentBy(c.code, c.fixture.rfind("s2c_", 0) == 0 ? PacketDirection::SessionToClient
                                                                               : PacketDirection::ClientToSession));
    }
}

TEST(ProtocolFixtures, EncodersProduceTheFixtureBytes)
{
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.fixture);
        const Bytes fixture = Fixture(c.fixture);
        Bytes payload;
        ASSERT_TRUE(c.encode(&payload));
        // A record is compared as a bare payload; a packet's payload is first wrapped in its
        // header.
        const Bytes encoded = c.isRecord ? payload : EncodePacketBytes(c.code, payload);
        EXPECT_EQ(encoded, fixture);
    }
}

TEST(ProtocolFixtures, DecodersGiveBackTheValues)
{
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.fixture);
        const Bytes payload = PayloadOf(c, Fixture(c.fixture));
        EXPECT_TRUE(c.decodesToValue(payload.data(), payload.size()));
        // Readers ignore what follows the fields they read.
        Bytes longer = payload;
        // Four extra bytes must not change the decoded value.
        longer.insert(longer.end(), {0xde, 0xad, 0xbe, 0xef});
        EXPECT_TRUE(c.decodesToValue(longer.data(), longer.size()));
    }
}

TEST(ProtocolFixtures, EveryTruncationIsRefused)
{
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.fixture);
        const Bytes fixture = Fixture(c.fixture);
        const Bytes payload = PayloadOf(c, fixture);
        // Each cut ends where an unreadable page begins: a decoder that reads past the size it
        // was given crashes the test instead of finding heap bytes that might make it succeed.
        GuardedBytes guarded(fixture.data(), fixture.size());
        ASSERT_TRUE(guarded.Ok());
        // Every strict prefix, down to zero bytes, must be refused. ASSERT stops the test at the
        // first cut that is accepted.
        for (size_t size = 0; size < payload.size(); ++size) {
            const void* cut = guarded.Place(payload.data(), size);
            ASSERT_FALSE(c.decodes(static_cast<const uint8_t*>(cut), size)) << "payload cut to " << size << " bytes";
        }
        if (c.isRecord)
            continue;
        // For packets, every cut of the whole packet must also fail the header-level check.
        for (size_t size = 0; size < fixture.size(); ++size) {
            const void* cut = guarded.Place(fixture.data(), size);
            ASSERT_NE(CheckPacketBytes(static_cast<const uint8_t*>(cut), size), PacketCheck::Ok)
                << "packet cut to " << size;
        }
    }
}

TEST(ProtocolPayloads, MalformedContentIsRefused)
{
    // The image marker of a tray record is 0 or 1.
    Bytes record = Fixture("record_NotifyIconImage.v4_full");
    // Byte offset of the icon-image marker word in this fixture: past the fixed words and the
    // words that its tip, info and info-title texts take.
    const size_t iconMarker = 4 * (kNotifyIconFixedWords + 3 + 2 + 1);
    ASSERT_EQ(LoadLE32(record.data() + iconMarker), 1u);
    StoreLE32(record.data() + iconMarker, 2);
    NotifyIconImage image;
    EXPECT_FALSE(DecodePayload(record.data(), record.size(), &image));

    // A wide text without its terminator inside the payload.
    Bytes tip = Fixture("record_NotifyIconImage.v1_tip");
    // Keeps the fixed words and appends two UTF-16 units with no zero unit after them, so the text
    // runs to the end of the payload.
    Bytes unterminated(tip.begin(), tip.begin() + 4 * kNotifyIconFixedWords);
    unterminated.insert(unterminated.end(), {0x41, 0x00, 0x42, 0x00});
    EXPECT_FALSE(DecodePayload(unterminated.data(), unterminated.size(), &image));

    // The app struct's size word must be at least its own size and within the payload.
    ExecuteRequest execute;
    // Size word 2 is smaller than the four bytes of the word itself.
    const Bytes tooSmall{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(DecodePayload(tooSmall.data(), tooSmall.size(), &execute));
    // Size word 16, but the payload has only 8 bytes.
    const Bytes beyond{0x10, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};
    EXPECT_FALSE(DecodePayload(beyond.data(), beyond.size(), &execute));
    // An app struct whose size word disagrees with its block cannot be encoded.
    Bytes wrongSize = MakeAppStruct(u"a", u"", u"");
    // The block keeps its length but now claims 2 bytes more. The encoder must refuse it and leave
    // out empty.
    wrongSize[0] += 2;
    Bytes out;
    EXPECT_FALSE(EncodePayload(ExecuteRequest{wrongSize}, &out));
    EXPECT_TRUE(out.empty());
}

// A tray record written word by word, so that records the encoder refuses can be made too: the
// fixed words, three wide texts (tip, info, info title; all three carried), no icon image and a
// balloon block of given presence.
Bytes HandMadeTrayRecord(uint32_t version, const std::u16string& tip, const std::u16string& info,
                         const std::u16string& infoTitle, bool balloonBlock)
{
    // Large enough for any record built here. The vector is cut to the bytes actually written at
    // the end.
    Bytes bytes(4 * 4096, 0);
    PacketWriter writer(bytes.data(), bytes.size());
    // Version, window, id 7, flags, callback message and five zero words, followed by a zero GUID
    // and a zero word.
    const uint32_t head[] = {version, kWindow, 7, kNifTip | kNifInfo, 0x8001, 0, 0, 0, 0, 0};
    for (uint32_t word : head)
        writer.WriteWord(word);
    WriteGuid(writer, WireGuid());
    writer.WriteWord(0);
    for (const std::u16string* text : {&tip, &info, &infoTitle})
        writer.WriteWideString(text->data(), text->size());
    writer.WriteWord(0); // no icon image
    // Balloon marker word. When it is 1, the color and the mask follow, both from the same
    // pattern.
    writer.WriteWord(balloonBlock ? 1 : 0);
    if (balloonBlock) {
        const SmallIconPixels pixels = Pattern<kSmallIconPixelBytes>({0x0d, 0x0e, 0x0f});
        WritePixelsWithSpare(writer, pixels.data(), pixels.size());
        WritePixelsWithSpare(writer, pixels.data(), pixels.size());
    }
    bytes.resize(writer.Offset());
    return bytes;
}

// A text may fill its NOTIFYICONDATA field up to the terminator's place; one character more is
// refused by the writer and by the reader alike, for each of the three texts.
TEST(ProtocolPayloads, TrayTextsUpToTheirFieldSizeMinusOneOnBothEnds)
{
    struct Row {
        const char* field;
        size_t fieldChars;
        // A pointer to member, so one loop body can set each of the three texts in turn.
        std::u16string NotifyIconImage::*text;
    };
    const Row rows[] = {
        {"tip", kNotifyTipChars, &NotifyIconImage::tip},
        {"info", kNotifyInfoChars, &NotifyIconImage::info},
        {"info title", kNotifyInfoTitleChars, &NotifyIconImage::infoTitle},
    };
    for (const Row& row : rows) {
        // The longest text that fits, and one character more.
        for (size_t length : {row.fieldChars - 1, row.fieldChars}) {
            SCOPED_TRACE(std::string(row.field) + " of " + std::to_string(length));
            const bool fits = length < row.fieldChars;
            NotifyIconImage image = PlainImage(4, 7, kNifTip | kNifInfo, 0x8001);
            image.*row.text = std::u16string(length, u'W');
            Bytes encoded;
            EXPECT_EQ(EncodePayload(image, &encoded), fits);
            // The hand-made record carries the text even when the encoder refuses it, so the
            // reader can be tested on a record the writer cannot produce.
            const Bytes handMade = HandMadeTrayRecord(4, image.tip, image.info, image.infoTitle, false);
            if (fits)
                EXPECT_EQ(handMade, encoded);
            NotifyIconImage decoded;
            // The reader must refuse the too-long text just as the writer does.
            EXPECT_EQ(DecodePayload(handMade.data(), handMade.size(), &decoded), fits);
            if (fits)
                EXPECT_TRUE(decoded == image);
        }
    }
}

// Only a version-4 record carries a balloon icon: the writer leaves the block out of any other
// version's record and the reader refuses one there.
TEST(ProtocolPayloads, BalloonBlockOnlyInVersion4OnBothEnds)
{
    for (uint32_t version : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        // Empty info texts: a one-word block each, the same as the two zero words of a record
        // that carries none (version 1).
        const Bytes withBalloon = HandMadeTrayRecord(version, u"t", u"", u"", true);
        NotifyIconImage decoded;
        EXPECT_EQ(DecodePayload(withBalloon.data(), withBalloon.size(), &decoded), version == 4);
        if (version == 4)
            EXPECT_TRUE(decoded.hasBalloonImage);

        NotifyIconImage image = PlainImage(version, 7, kNifTip | kNifInfo, 0x8001);
        image.tip = u"t";
        image.hasBalloonImage = true;
        image.balloonColor = Pattern<kSmallIconPixelBytes>({0x0d, 0x0e, 0x0f});
        // The mask reuses the color pattern; only the block's presence matters here.
        image.balloonMask = image.balloonColor;
        Bytes encoded;
        ASSERT_TRUE(EncodePayload(image, &encoded));
        // For versions 1 to 3, the encoder's output must equal the hand-made record without the
        // block; it drops the balloon image silently rather than failing.
        EXPECT_EQ(encoded, version == 4 ? withBalloon : HandMadeTrayRecord(version, u"t", u"", u"", false));
        ASSERT_TRUE(DecodePayload(encoded.data(), encoded.size(), &decoded));
        EXPECT_EQ(decoded.hasBalloonImage, version == 4);
    }
}

// The icon-type field of dwInfoFlags is a value: adjustment 2 replaces it with NIIF_WARNING.
TEST(ProtocolPayloads, TrayAdjustmentsTable)
{
    struct Row {
        uint32_t flags, infoFlags, adjustments, wantFlags, wantInfoFlags;
    };
    const uint32_t allShow = kNifTip | kNifShowTip | kNifRealtime;
    // For each row, adjustment 1 only drops kNiifRespectQuietTime. Adjustment 2 keeps only kNifTip
    // of the flags and replaces the icon-type value with kNiifWarning, whatever it was, keeping
    // kNiifNoSound. With both adjustments, the user and quiet-time bits both go and kNiifWarning
    // remains.
    const Row rows[] = {
        {allShow, kNiifInfo | kNiifRespectQuietTime, 0, allShow, kNiifInfo | kNiifRespectQuietTime},
        {allShow, kNiifInfo | kNiifRespectQuietTime, kTrayAdjustment1, allShow, kNiifInfo},
        {allShow, kNiifInfo, kTrayAdjustment2, kNifTip, kNiifWarning},
        {allShow, kNiifNone, kTrayAdjustment2, kNifTip, kNiifWarning},
        {allShow, kNiifError, kTrayAdjustment2, kNifTip, kNiifWarning},
        {allShow, kNiifUser | kNiifLargeIcon | kNiifNoSound, kTrayAdjustment2, kNifTip, kNiifWarning | kNiifNoSound},
        {allShow, kNiifUser | kNiifRespectQuietTime, kTrayAdjustment1 | kTrayAdjustment2, kNifTip, kNiifWarning},
    };
    for (const Row& row : rows) {
        NotifyIconImage image;
        image.flags = row.flags;
        image.infoFlags = row.infoFlags;
        ApplyTrayAdjustments(&image, row.adjustments);
        EXPECT_EQ(image.flags, row.wantFlags) << row.infoFlags << "/" << row.adjustments;
        EXPECT_EQ(image.infoFlags, row.wantInfoFlags) << row.infoFlags << "/" << row.adjustments;
    }
}
