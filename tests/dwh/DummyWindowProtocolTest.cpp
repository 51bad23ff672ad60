// The shared definitions of "VEKRDCDUMMYWINMSG": both ends pack and unpack with these.
#include <libcommon/DummyWindowProtocol.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <windowsx.h>

namespace {

TEST(DummyWindowProtocol, ControllerWParamCarriesCodeAndLow16BitsOfId)
{
    struct Case {
        uint32_t id;
        uint16_t code;
        uintptr_t wParam;
        uint16_t idBack;
    };
    const Case cases[] = {
        {0, VEK_DW_NEW, 0x00000001, 0},
        {1, VEK_DW_ACTIVE, 0x00010005, 1},
        {0x1234, VEK_DW_MENU, 0x12340007, 0x1234},
        {65535, VEK_DW_TASKBAR, 0xFFFF0009, 65535},
        {65536, VEK_DW_CLOSE, 0x00000006, 0},     // only the low 16 bits travel
        {70000, VEK_DW_NEW, 0x11700001, 4464},    // 70000 = 0x11170
        {0xFFFFFFFFu, VEK_DW_SYSCOMMAND, 0xFFFF0008, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const uintptr_t wParam = MakeControllerWParam(c.id, c.code);
        EXPECT_EQ(wParam, c.wParam);
        EXPECT_EQ(ControllerCode(wParam), c.code);
        EXPECT_EQ(ControllerId(wParam), c.idBack);
    }
}

TEST(DummyWindowProtocol, CodesAndAnswersAreThePeersNumbers)
{
    EXPECT_EQ(VEK_INIT, 0);
    EXPECT_EQ(VEK_DW_NEW, 1);
    EXPECT_EQ(VEK_DW_DEL, 2);
    EXPECT_EQ(VEK_PING, 3);
    EXPECT_EQ(VEK_INIT2, 4);
    EXPECT_EQ(VEK_DW_ACTIVE, 5);
    EXPECT_EQ(VEK_DW_CLOSE, 6);
    EXPECT_EQ(VEK_DW_MENU, 7);
    EXPECT_EQ(VEK_DW_SYSCOMMAND, 8);
    EXPECT_EQ(VEK_DW_TASKBAR, 9);
    EXPECT_EQ(VEK_DW_SHOWSTATE, 10);
    EXPECT_EQ(kPingAnswer, 54321);
    EXPECT_EQ(kHandshakeAnswer, 1);
    EXPECT_EQ(kShowStateDelayedBits, 0xCu);
    EXPECT_STREQ(kDummyWindowMessageName, L"VEKRDCDUMMYWINMSG");
}

// The menu point arrives as the taskbar packed it; negative coordinates (a monitor left of or
// above the primary one) must come back negative, exactly as GET_X_LPARAM / GET_Y_LPARAM read them.
TEST(DummyWindowProtocol, MenuPointKeepsNegativeCoordinates)
{
    struct Case {
        int x, y;
    };
    const Case cases[] = {{0, 0}, {100, 200}, {-1, -1}, {-1920, 300}, {500, -1080}, {-32768, 32767}, {32767, -32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const LPARAM packed = MAKELPARAM(c.x, c.y);
        EXPECT_EQ(EncodeMenuPoint(c.x, c.y), packed);
        const DummyMenuPoint p = DecodeMenuPoint(packed);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.x, GET_X_LPARAM(packed));
        EXPECT_EQ(p.y, GET_Y_LPARAM(packed));
    }
    // Bits above the low 32 (a sign-extended LPARAM on 64-bit) do not disturb the point.
    const DummyMenuPoint p = DecodeMenuPoint(static_cast<intptr_t>(static_cast<int32_t>(0xFBD0FF38u)));
    EXPECT_EQ(p.x, -200);
    EXPECT_EQ(p.y, -1072);
}

} // namespace
