// Activation both ways between the remote windows and their taskbar buttons: the dummy windows
// of the real VekDwh, its "VEKRDCDUMMYWINMSG" reports to the session window, the packets that
// follow, and the remote side's activations moving the local state.
#include "TraySession.h"

#include <ActivationState.h>
#include <DwhController.h>
#include <LocalWindow.h>

#include <libcommon/DummyWindowProtocol.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WindowPackets.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const UINT kDummyMessage = RegisterWindowMessageW(kDummyWindowMessageName);

// A remote window announced by the shell, with its dummy window made by VekDwh.
LocalWindowRef NewRemoteWindow(uint32_t remote)
{
    WindowNew value;
    value.window = remote;
    value.modulePath = "C:\\Program Files\\Test\\app.exe";
    FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_NEW, value));
    LocalWindowRef window;
    EXPECT_TRUE(PumpUntil(
        [&] {
            window = FindLocalWindowByRemote(remote);
            return window && window->dummyWindow != nullptr;
        },
        kWaitMs))
        << "no dummy window for 0x" << std::hex << remote;
    return window;
}

void CloseRemoteWindow(uint32_t remote)
{
    FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_CLOSE, WindowTarget{remote}));
    EXPECT_TRUE(PumpUntil([&] { return !FindLocalWindowByRemote(remote); }, kWaitMs));
}

// Packets of the given types written after `from`, in order.
std::vector<WrittenPacket> Activity(size_t from)
{
    std::vector<WrittenPacket> all = FakeRdpClient::Get().Written(), chosen;
    for (size_t i = from; i < all.size(); ++i) {
        const uint32_t type = all[i].header.type;
        if (type == PKT_WINDOW_ACTIVATE || type == PKT_WINDOW_CLOSE || type == PKT_WINDOW_MINIMIZE ||
            type == PKT_POPUPSYSTEMMENU)
            chosen.push_back(all[i]);
    }
    return chosen;
}

// The threads the session window lost activation to (WM_ACTIVATEAPP inactive).
std::vector<DWORD> g_lostTo;

LRESULT CALLBACK RecordActivateApp(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->hwnd == SessionWindow() && message->message == WM_ACTIVATEAPP && !message->wParam)
        g_lostTo.push_back(static_cast<DWORD>(message->lParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The words of a packet's payload.
std::vector<uint32_t> Words(const WrittenPacket& packet)
{
    std::vector<uint32_t> words(packet.payload.size() / 4);
    memcpy(words.data(), packet.payload.data(), words.size() * 4);
    return words;
}

} // namespace

TEST(Activation, DummyWindowReportsBecomePacketsToTheShell)
{
    LocalWindowRef a = NewRemoteWindow(0xA001);
    ASSERT_TRUE(a);
    const HWND dummy = a->dummyWindow;
    const uint16_t id = static_cast<uint16_t>(a->id & 0xFFFF);
    const uint32_t menuX = static_cast<uint32_t>(-100);

    const struct {
        const char* name;
        uint16_t code;
        uint16_t id;
        LPARAM lParam;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> packets;
        bool tab; // the dummy's taskbar button is activated
    } cases[] = {
        {"activate an inactive button", VEK_DW_ACTIVE, id, 0, {{PKT_WINDOW_ACTIVATE, {0xA001}}}, true},
        {"activate it again", VEK_DW_ACTIVE, id, 0, {}, true},
        {"close", VEK_DW_CLOSE, id, 0, {{PKT_WINDOW_CLOSE, {0xA001}}}, false},
        {"system menu left of the primary monitor", VEK_DW_MENU, id, EncodeMenuPoint(-100, 700),
         {{PKT_POPUPSYSTEMMENU, {0xA001, menuX, 700}}}, true},
        {"minimize", VEK_DW_SYSCOMMAND, id, kSysCommandMinimize, {{PKT_WINDOW_MINIMIZE, {0xA001, 1}}}, false},
        {"restore", VEK_DW_SYSCOMMAND, id, kSysCommandRestore, {{PKT_WINDOW_MINIMIZE, {0xA001, 2}}}, false},
        {"delayed show", VEK_DW_TASKBAR, id, 0, {}, true},
        {"unknown id", VEK_DW_CLOSE, static_cast<uint16_t>(id + 77), 0, {}, false},
    };
    for (const auto& c : cases) {
        const size_t before = FakeRdpClient::Get().WrittenCount();
        const size_t tabs = Taskbar().Tabs().size();
        EXPECT_EQ(0, SendMessageW(SessionWindow(), kDummyMessage, MakeControllerWParam(c.id, c.code), c.lParam)) << c.name;
        PumpFor(200);
        std::vector<WrittenPacket> sent = Activity(before);
        ASSERT_EQ(c.packets.size(), sent.size()) << c.name;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(c.packets[i].first, sent[i].header.type) << c.name;
            EXPECT_EQ(c.packets[i].second, Words(sent[i])) << c.name;
        }
        std::vector<HWND> activated = Taskbar().Tabs();
        EXPECT_EQ(c.tab ? tabs + 1 : tabs, activated.size()) << c.name;
        if (c.tab && !activated.empty()) {
            EXPECT_EQ(dummy, activated.back()) << c.name;
        }
    }
    EXPECT_TRUE(a->active);
    CloseRemoteWindow(0xA001);
}

// VekDwh names a window by the low 16 bits of its id, and ids grow for the whole session.
TEST(Activation, ANewWindowNeverSharesItsWireIdWithAnOpenOne)
{
    LocalWindowRef a = NewRemoteWindow(0xB001);
    ASSERT_TRUE(a);
    // Announced again, as after a reconnection: no second record, and no id used up.
    WindowNew again;
    again.window = 0xB001;
    again.modulePath = "C:\\Program Files\\Test\\app.exe";
    FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_NEW, again));
    LocalWindowRef b = NewRemoteWindow(0xB002);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->id + 1, b->id);

    // 65536 windows later, both still open: the ids whose low bits they have are passed over.
    SetNextLocalWindowIdForTest(a->id + 0x10000);
    LocalWindowRef c = NewRemoteWindow(0xB003);
    ASSERT_TRUE(c);
    EXPECT_EQ(a->id + 0x10002, c->id);
    // Closing the new window's button closes that window, not the old one.
    const size_t before = FakeRdpClient::Get().WrittenCount();
    EXPECT_EQ(0, SendMessageW(SessionWindow(), kDummyMessage,
                              MakeControllerWParam(static_cast<uint16_t>(c->id & 0xFFFF), VEK_DW_CLOSE), 0));
    ASSERT_TRUE(PumpUntil([&] { return !Activity(before).empty(); }, kWaitMs));
    std::vector<WrittenPacket> sent = Activity(before);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(static_cast<uint32_t>(PKT_WINDOW_CLOSE), sent[0].header.type);
    EXPECT_EQ(std::vector<uint32_t>{0xB003}, Words(sent[0]));
    for (uint32_t remote : {0xB001u, 0xB002u, 0xB003u})
        CloseRemoteWindow(remote);
}

TEST(Activation, RemoteActivationMovesTheLocalStateAndARealButtonClickActivatesTheRemoteWindow)
{
    LocalWindowRef a = NewRemoteWindow(0xB001);
    LocalWindowRef b = NewRemoteWindow(0xB002);
    ASSERT_TRUE(a && b);
    const size_t tabs = Taskbar().Tabs().size();

    // The shell reports B active: B's button, B directly below the session window.
    FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_ACTIVATE, WindowTarget{0xB002}));
    ASSERT_TRUE(PumpUntil([&] { return b->active && Taskbar().Tabs().size() > tabs; }, kWaitMs));
    EXPECT_FALSE(a->active);
    EXPECT_EQ(HWND(b->dummyWindow), Taskbar().Tabs().back());
    EXPECT_TRUE(PumpUntil([&] { return GetWindow(SessionWindow(), GW_HWNDNEXT) == b->dummyWindow; }, kWaitMs))
        << "B's dummy window lies directly below the session window";
    // Then A.
    FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_ACTIVATE, WindowTarget{0xB001}));
    ASSERT_TRUE(PumpUntil([&] { return a->active && !b->active; }, kWaitMs));
    // A window the plug-in does not know changes nothing.
    FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_ACTIVATE, WindowTarget{0xB0FF}));
    PumpFor(200);
    EXPECT_TRUE(a->active);

    // The user activates the taskbar buttons (VekDwh's own windows): VekDwh reports each, and
    // the shell is asked to activate a remote window that is not active already. VekDwh's one
    // thread made B last, so B is that thread's active window: A first.
    const struct {
        const char* name;
        LocalWindowRef* window;
        bool sent;
    } clicks[] = {{"A, already active", &a, false}, {"B", &b, true}};
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &RecordActivateApp, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(hook);
    for (const auto& click : clicks) {
        const HWND dummy = (*click.window)->dummyWindow;
        const uint32_t remote = (*click.window)->remoteWindow;
        const size_t before = FakeRdpClient::Get().WrittenCount();
        const size_t tabsBefore = Taskbar().Tabs().size();
        g_lostTo.clear();
        EXPECT_TRUE(SetForegroundWindow(dummy)) << click.name;
        // VekDwh reports VEK_DW_ACTIVE, whose handler activates the button (recorded) as well.
        EXPECT_TRUE(PumpUntil([&] { return Taskbar().Tabs().size() > tabsBefore; }, kWaitMs)) << click.name;
        PumpFor(200);
        // Wine may report the loss of activation without VekDwh's thread (as going to thread 0,
        // an unknown program): that deactivates every local window, so even the active button's
        // activation is sent again then.
        bool lostToUnknown = false;
        for (DWORD thread : g_lostTo) {
            lostToUnknown |= thread != DummyHostThreadId() && thread != GetCurrentThreadId();
            printf("%s: the session window lost activation to thread %lu (VekDwh's: %lu)\n", click.name,
                   static_cast<unsigned long>(thread), static_cast<unsigned long>(DummyHostThreadId()));
        }
        size_t activations = 0, deactivations = 0;
        for (const WrittenPacket& packet : Activity(before)) {
            activations += packet.header.type == PKT_WINDOW_ACTIVATE && Words(packet) == std::vector<uint32_t>{remote};
            deactivations += packet.header.type == PKT_WINDOW_ACTIVATE && Words(packet) == std::vector<uint32_t>{0};
        }
        EXPECT_EQ(lostToUnknown ? 1u : 0u, deactivations) << click.name;
        EXPECT_EQ(click.sent || lostToUnknown ? 1u : 0u, activations) << click.name;
        EXPECT_TRUE((*click.window)->active) << click.name;
        EXPECT_EQ(dummy, Taskbar().Tabs().back()) << click.name;
    }
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(a->active);

    CloseRemoteWindow(0xB001);
    CloseRemoteWindow(0xB002);
}

TEST(Activation, LosingActivationToAnotherProgramDeactivatesAllButNotToVekDwhOrInATrayOperation)
{
    LocalWindowRef a = NewRemoteWindow(0xC001);
    ASSERT_TRUE(a);
    // A thread of another process of this desktop (Wine's desktop window belongs to explorer).
    const DWORD otherThread = GetWindowThreadProcessId(GetDesktopWindow(), nullptr);
    DWORD otherProcess = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &otherProcess);
    ASSERT_NE(GetCurrentProcessId(), otherProcess);
    ASSERT_NE(0u, DummyHostThreadId());

    const struct {
        const char* name;
        int inactiveNcActivations; // WM_NCACTIVATE (inactive) just before
        DWORD thread;
        bool deactivated;
        bool sent;
    } cases[] = {
        {"own thread", 0, GetCurrentThreadId(), false, false},
        {"VekDwh", 0, DummyHostThreadId(), false, false},
        {"another program", 0, otherThread, true, true},
        {"another program after one loss of activation", 1, otherThread, true, true},
        {"another program during a tray operation", 2, otherThread, true, false},
    };
    for (const auto& c : cases) {
        // Handled on task thread 1 and posted to the session window before Settle's answer.
        FakeRdpClient::Get().Deliver(MakePacket(PKT_WINDOW_ACTIVATE, WindowTarget{0xC001}));
        Settle();
        PumpFor(50);
        ASSERT_TRUE(a->active) << c.name;
        // Activation (WM_NCACTIVATE active) starts a new count.
        SendMessageW(SessionWindow(), WM_NCACTIVATE, TRUE, 0);
        for (int i = 0; i < c.inactiveNcActivations; ++i)
            SendMessageW(SessionWindow(), WM_NCACTIVATE, FALSE, 0);
        EXPECT_EQ(c.inactiveNcActivations, ActivationState::TrayOperationState()) << c.name;
        const size_t before = FakeRdpClient::Get().WrittenCount();
        SendMessageW(SessionWindow(), WM_ACTIVATEAPP, FALSE, static_cast<LPARAM>(c.thread));
        PumpFor(150);
        EXPECT_EQ(c.deactivated, !a->active) << c.name;
        size_t deactivateAll = 0;
        for (const WrittenPacket& packet : Activity(before))
            deactivateAll += packet.header.type == PKT_WINDOW_ACTIVATE && Words(packet) == std::vector<uint32_t>{0};
        EXPECT_EQ(c.sent ? 1u : 0u, deactivateAll) << c.name;
        EXPECT_EQ(0, ActivationState::TrayOperationState()) << c.name << ": WM_ACTIVATEAPP ends it";
    }
    EXPECT_TRUE(IsThreadOfProcess(DummyHostThreadId(), DummyHostProcessId()));
    EXPECT_FALSE(IsThreadOfProcess(GetCurrentThreadId(), DummyHostProcessId()));
    CloseRemoteWindow(0xC001);
}
