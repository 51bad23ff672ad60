// The mirror against this machine's real notification area (Wine's explorer on a root-mode
// desktop, whose icons live in its "__winex11_standalone_tray" window): a mirrored icon gets an
// icon window there, a click on it reaches the session window in the form the callback handler
// reads, and a delete removes it again. The plug-in's tray code is called as the packet
// dispatcher calls it; no channel is open, so no answers are sent.
#include <SystrayIcon.h>
#include <TrayIconTable.h>

#include <libcommon/Packet.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/TrayPackets.h>

#include <MessagePump.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 10000;

struct Callback {
    WPARAM wParam;
    LPARAM lParam;
    bool handled;
};
std::vector<Callback> g_callbacks;

// Stands in for the plug-in's subclass of the session window: the callback message goes to the
// tray mirror's handler.
LRESULT CALLBACK SessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == SystrayMessage() && message != 0) {
        g_callbacks.push_back({wParam, lParam, OnSystrayMessage(message, wParam, lParam)});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

BOOL CALLBACK CollectChild(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The icon windows of Wine's tray: the children of its standalone tray windows.
std::vector<HWND> TrayIconWindows()
{
    std::vector<HWND> icons;
    for (HWND tray = FindWindowExW(nullptr, nullptr, L"__winex11_standalone_tray", nullptr); tray;
         tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr))
        EnumChildWindows(tray, &CollectChild, reinterpret_cast<LPARAM>(&icons));
    return icons;
}

void Deliver(uint32_t type, const std::vector<uint8_t>& payload)
{
    const std::vector<uint8_t> bytes = EncodePacketBytes(type, payload);
    Packet* packet = Packet::Create();
    ASSERT_TRUE(packet->InitFromBytes(bytes.data(), bytes.size()));
    OnTrayPacket(*packet);
    packet->Release();
}

NotifyIconImage Icon(uint32_t id, const std::u16string& tip)
{
    NotifyIconImage image;
    image.version = 3;
    image.window = 0x1234;
    image.id = id;
    image.flags = kNifIcon | kNifTip | kNifMessage;
    image.callbackMessage = 0x8001;
    image.tip = tip;
    image.hasIconImage = true;
    image.iconColor.fill(0x80);
    return image;
}

} // namespace

TEST(RealTray, MirroredIconsAppearInWinesTrayAnswerClicksAndGoAgain)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &SessionProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TscShellContainerClass";
    ASSERT_TRUE(RegisterClassW(&windowClass));
    HWND session = CreateWindowExW(0, L"TscShellContainerClass", L"Session", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(session);
    const size_t before = TrayIconWindows().size();

    std::vector<uint8_t> first, second;
    ASSERT_TRUE(EncodePayload(TrayAdd{0, Icon(1, u"First")}, &first));
    ASSERT_TRUE(EncodePayload(TrayAdd{0, Icon(2, u"Second")}, &second));
    Deliver(PKT_TRAY_ADD, first);
    Deliver(PKT_TRAY_ADD, second);
    EXPECT_EQ(2u, TrayIconCount());
    ASSERT_TRUE(PumpUntil([&] { return TrayIconWindows().size() == before + 2; }, kWaitMs))
        << TrayIconWindows().size() << " icon windows, " << before << " before";

    // A click on the newest icon window: Wine's tray sends the owner the older callback form,
    // the local key in wParam, which the handler knows.
    const HWND iconWindow = TrayIconWindows().back();
    PostMessageW(iconWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageW(iconWindow, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(PumpUntil([] { return g_callbacks.size() >= 2; }, kWaitMs));
    bool sawDown = false;
    for (const Callback& callback : g_callbacks) {
        EXPECT_TRUE(callback.wParam == 1 || callback.wParam == 2) << callback.wParam;
        EXPECT_TRUE(callback.handled);
        sawDown |= callback.lParam == WM_LBUTTONDOWN;
    }
    EXPECT_TRUE(sawDown);

    std::vector<uint8_t> deleteFirst, deleteSecond;
    ASSERT_TRUE(EncodePayload(Icon(1, u"First"), &deleteFirst));
    ASSERT_TRUE(EncodePayload(Icon(2, u"Second"), &deleteSecond));
    Deliver(PKT_TRAY_DELETE, deleteFirst);
    EXPECT_TRUE(PumpUntil([&] { return TrayIconWindows().size() == before + 1; }, kWaitMs));
    Deliver(PKT_TRAY_DELETE, deleteSecond);
    EXPECT_TRUE(PumpUntil([&] { return TrayIconWindows().size() == before; }, kWaitMs));
    EXPECT_EQ(0u, TrayIconCount());
    DestroyWindow(session);
}
