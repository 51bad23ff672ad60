// The channel protocol against its golden bytes: every packet code in each direction it travels
// and the tray record. The fixtures are hand-written from the layouts (fixtures/*.hex); the
// encoders must produce them byte for byte, the decoders must give back the values, and every
// shortened copy must be refused (the bytes come from the other side of the connection).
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

// Field-by-field equality of the records (test only).
bool operator==(const EmptyPayload&, const EmptyPayload&) { return true; }
bool operator==(const ShellHello& a, const ShellHello& b)
{
    return a.sessionGuid == b.sessionGuid && a.graceTime == b.graceTime && a.startOptions == b.startOptions;
}
bool operator==(const ClientHello& a, const ClientHello& b)
{
    return std::tie(a.echo, a.startOptions, a.notifyIconVersion, a.windows7) ==
           std::tie(b.echo, b.startOptions, b.notifyIconVersion, b.windows7);
}
bool operator==(const WindowChanged& a, const WindowChanged& b)
{
    return std::tie(a.window, a.left, a.top, a.right, a.bottom, a.exStyle, a.state, a.iconic, a.visible) ==
           std::tie(b.window, b.left, b.top, b.right, b.bottom, b.exStyle, b.state, b.iconic, b.visible);
}
bool operator==(const WindowNew& a, const WindowNew& b)
{
    return std::tie(a.window, a.known, a.modulePath) == std::tie(b.window, b.known, b.modulePath);
}
bool operator==(const WindowTitle& a, const WindowTitle& b)
{
    return std::tie(a.window, a.title) == std::tie(b.window, b.title);
}
bool operator==(const WindowIcon& a, const WindowIcon& b)
{
    return std::tie(a.window, a.smallColor, a.smallMask, a.bigColor, a.bigMask) ==
           std::tie(b.window, b.smallColor, b.smallMask, b.bigColor, b.bigMask);
}
bool operator==(const WindowTarget& a, const WindowTarget& b) { return a.window == b.window; }
bool operator==(const WindowMinimize& a, const WindowMinimize& b)
{
    return std::tie(a.window, a.code) == std::tie(b.window, b.code);
}
bool operator==(const PopupSystemMenu& a, const PopupSystemMenu& b)
{
    return std::tie(a.window, a.x, a.y) == std::tie(b.window, b.x, b.y);
}
bool operator==(const WorkAreaRequest& a, const WorkAreaRequest& b) { return a.backgroundColor == b.backgroundColor; }
bool operator==(const WorkArea& a, const WorkArea& b)
{
    return std::tie(a.left, a.top, a.right, a.bottom) == std::tie(b.left, b.top, b.right, b.bottom);
}
bool operator==(const BackgroundColor& a, const BackgroundColor& b) { return a.color == b.color; }
bool operator==(const DisconnectRequest& a, const DisconnectRequest& b) { return a.graceTimeMs == b.graceTimeMs; }
bool operator==(const TaskbarCreated& a, const TaskbarCreated& b) { return a.alive == b.alive; }
bool operator==(const ExecuteRequest& a, const ExecuteRequest& b) { return a.appStruct == b.appStruct; }
bool operator==(const NotifyIconImage& a, const NotifyIconImage& b)
{
    return std::tie(a.version, a.window, a.id, a.flags, a.callbackMessage, a.icon, a.state, a.stateMask,
                    a.timeoutOrVersion, a.infoFlags, a.guidItem, a.balloonIcon, a.tip, a.info, a.infoTitle,
                    a.hasIconImage, a.iconColor, a.iconMask, a.hasBalloonImage, a.balloonColor, a.balloonMask) ==
           std::tie(b.version, b.window, b.id, b.flags, b.callbackMessage, b.icon, b.state, b.stateMask,
                    b.timeoutOrVersion, b.infoFlags, b.guidItem, b.balloonIcon, b.tip, b.info, b.infoTitle,
                    b.hasIconImage, b.iconColor, b.iconMask, b.hasBalloonImage, b.balloonColor, b.balloonMask);
}
bool operator==(const TrayAdd& a, const TrayAdd& b) { return a.systemProcess == b.systemProcess && a.image == b.image; }
bool operator==(const TrayMessage& a, const TrayMessage& b)
{
    return std::tie(a.window, a.callbackMessage, a.notifyVersion, a.wParam, a.lParam, a.x, a.y) ==
           std::tie(b.window, b.callbackMessage, b.notifyVersion, b.wParam, b.lParam, b.x, b.y);
}
bool operator==(const TrayIconKey& a, const TrayIconKey& b)
{
    return a.window == b.window && a.id == b.id && a.guid == b.guid;
}
bool operator==(const TrayGetRectRequest& a, const TrayGetRectRequest& b) { return a.key == b.key; }
bool operator==(const TrayGetRectAnswer& a, const TrayGetRectAnswer& b)
{
    return std::tie(a.top, a.left, a.bottom, a.right) == std::tie(b.top, b.left, b.bottom, b.right) && a.key == b.key;
}
bool operator==(const TrayResult& a, const TrayResult& b)
{
    return a.result == b.result && a.errorCode == b.errorCode && a.key == b.key;
}

namespace {

constexpr uint32_t kWindow = 0x000A01B2;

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
    Bytes block(4);
    for (const std::u16string* text : {&program, &arguments, &directory}) {
        for (char16_t c : *text) {
            block.push_back(static_cast<uint8_t>(c));
            block.push_back(static_cast<uint8_t>(c >> 8));
        }
        block.push_back(0);
        block.push_back(0);
    }
    StoreLE32(block.data(), static_cast<uint32_t>(block.size()));
    return block;
}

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

struct Case {
    std::string fixture;
    uint32_t code;  // the packet code; unused for a record
    bool isRecord;  // the fixture is a payload without a header
    std::function<bool(Bytes*)> encode;
    std::function<bool(const uint8_t*, size_t)> decodesToValue;
    std::function<bool(const uint8_t*, size_t)> decodes;
};

template <class T>
Case MakeCase(const std::string& fixture, uint32_t code, const T& value, bool isRecord = false)
{
    Case c;
    c.fixture = fixture;
    c.code = code;
    c.isRecord = isRecord;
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
    cases.push_back(MakeCase("s2c_PKT_HELLO", PKT_HELLO, ShellHello{SessionGuid(), 20, 5}));
    cases.push_back(MakeCase("s2c_PKT_TRAY_GETRECT", PKT_TRAY_GETRECT, TrayGetRectRequest{{kWindow, 7, IconGuid()}}));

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
    cases.push_back(MakeCase("c2s_PKT_EXECUTE.unaligned", PKT_EXECUTE, ExecuteRequest{MakeAppStruct(u"ab.exe", u"", u"")}));
    cases.push_back(MakeCase("c2s_PKT_POPUPSYSTEMMENU", PKT_POPUPSYSTEMMENU, PopupSystemMenu{kWindow, 100, -5}));
    ClientHello reply;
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

Bytes Fixture(const std::string& name)
{
    Bytes bytes;
    EXPECT_TRUE(LoadProtocolFixture(name, &bytes)) << name;
    return bytes;
}

// The payload part of a fixture (all of it for a record).
Bytes PayloadOf(const Case& c, const Bytes& fixture)
{
    if (c.isRecord || fixture.size() < kPacketHeaderBytes)
        return fixture;
    return Bytes(fixture.begin() + kPacketHeaderBytes, fixture.end());
}

const std::vector<uint32_t>& AllCodes()
{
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
    ASSERT_TRUE(ParseFixtureText("# title\n0102 a0B0 # comment 99\n  ff*3\n\n00", &bytes));
    EXPECT_EQ(bytes, (Bytes{0x01, 0x02, 0xa0, 0xb0, 0xff, 0xff, 0xff, 0x00}));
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
    EXPECT_EQ(directions, 20 + 14);

    std::vector<std::string> checked;
    for (const Case& c : AllCases())
        checked.push_back(c.fixture);
    std::sort(checked.begin(), checked.end());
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
        // A copy in a buffer of its own, so that a decoder reading past the given size reads
        // bytes that would make the decode succeed, and the test sees it.
        for (size_t size = 0; size < payload.size(); ++size) {
            Bytes cut(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(size));
            ASSERT_FALSE(c.decodes(cut.data(), cut.size())) << "payload cut to " << size << " bytes";
        }
        if (c.isRecord)
            continue;
        for (size_t size = 0; size < fixture.size(); ++size)
            ASSERT_NE(CheckPacketBytes(fixture.data(), size), PacketCheck::Ok) << "packet cut to " << size;
    }
}

TEST(ProtocolPayloads, MalformedContentIsRefused)
{
    // The image marker of a tray record is 0 or 1.
    Bytes record = Fixture("record_NotifyIconImage.v4_full");
    const size_t iconMarker = 4 * (kNotifyIconFixedWords + 3 + 2 + 1);
    ASSERT_EQ(LoadLE32(record.data() + iconMarker), 1u);
    StoreLE32(record.data() + iconMarker, 2);
    NotifyIconImage image;
    EXPECT_FALSE(DecodePayload(record.data(), record.size(), &image));

    // A wide text without its terminator inside the payload.
    Bytes tip = Fixture("record_NotifyIconImage.v1_tip");
    Bytes unterminated(tip.begin(), tip.begin() + 4 * kNotifyIconFixedWords);
    unterminated.insert(unterminated.end(), {0x41, 0x00, 0x42, 0x00});
    EXPECT_FALSE(DecodePayload(unterminated.data(), unterminated.size(), &image));

    // The app struct's size word must be at least its own size and within the payload.
    ExecuteRequest execute;
    const Bytes tooSmall{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(DecodePayload(tooSmall.data(), tooSmall.size(), &execute));
    const Bytes beyond{0x10, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};
    EXPECT_FALSE(DecodePayload(beyond.data(), beyond.size(), &execute));
    // An app struct whose size word disagrees with its block cannot be encoded.
    Bytes wrongSize = MakeAppStruct(u"a", u"", u"");
    wrongSize[0] += 2;
    Bytes out;
    EXPECT_FALSE(EncodePayload(ExecuteRequest{wrongSize}, &out));
    EXPECT_TRUE(out.empty());
}

// The icon-type field of dwInfoFlags is a value: adjustment 2 replaces it with NIIF_WARNING.
TEST(ProtocolPayloads, TrayAdjustmentsTable)
{
    struct Row {
        uint32_t flags, infoFlags, adjustments, wantFlags, wantInfoFlags;
    };
    const uint32_t allShow = kNifTip | kNifShowTip | kNifRealtime;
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
