// The notification area as programs of the session use it: Shell_NotifyIcon's WM_COPYDATA blocks
// in the Windows layouts (Wine's own Shell_NotifyIconW sends another structure, so the blocks are
// made here), sent to the shell's tray window on its task thread, with this test playing the
// client that answers the forwarded commands.
#include "ShellHarness.h"

#include <NotifyIconLayouts.h>

#include <HandleWord.h>
#include <ShellState.h>
#include <ShellTray.h>

#include <libcommon/DebugLog.h>
#include <libcommon/NotifyIconImage.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>

#include <RegistryValues.h>
#include <SteadyClock.h>
#include <StartProcess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <shellapi.h>
#include <string>

namespace {

using namespace testbed;

constexpr uint32_t kSignature = 0x34753423;
constexpr ULONG_PTR kIconCommand = 1;
constexpr ULONG_PTR kIconRect = 3;

// Signature, command, then the structure.
std::vector<uint8_t> CommandBlock(uint32_t command, const std::vector<uint8_t>& data, uint32_t signature = kSignature)
{
    // 8 header bytes and then the structure; a 976-byte Unicode 64-bit version-4 structure gives a
    // 984-byte block.
    std::vector<uint8_t> block(8 + data.size());
    // Both words are copied in the machine's byte order, as the tray window reads them.
    memcpy(block.data(), &signature, 4);
    memcpy(block.data() + 4, &command, 4);
    // The empty check skips the copy for blocks with no structure.
    if (!data.empty())
        memcpy(block.data() + 8, data.data(), data.size());
    return block;
}

// What a program's Shell_NotifyIcon gets back: the tray window's answer.
LRESULT SendCopyData(ULONG_PTR kind, const void* data, DWORD size, DWORD* elapsedMs = nullptr)
{
    COPYDATASTRUCT copyData = {kind, size, const_cast<void*>(data)};
    // The answer only counts as the tray window's when the send succeeded, which the expectation
    // below checks.
    DWORD_PTR answer = 0xDEAD;
    const DWORD start = SteadyMs();
    // The 20-second limit is far above the shell's own waits, so a shell-side time-out shows as an
    // answer rather than a failed send.
    const LRESULT sent = SendMessageTimeoutW(ShellTrayWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData),
                                             SMTO_NORMAL, 20000, &answer);
    if (elapsedMs)
        *elapsedMs = SteadyMs() - start;
    EXPECT_NE(sent, 0) << "the tray window did not answer";
    return static_cast<LRESULT>(answer);
}
LRESULT SendCopyData(ULONG_PTR kind, const std::vector<uint8_t>& block, DWORD* elapsedMs = nullptr)
{
    return SendCopyData(kind, block.data(), static_cast<DWORD>(block.size()), elapsedMs);
}

// Builds a 16 x 16 icon of one colour, so the colour bytes the shell forwards can be checked
// exactly.
HICON SolidIcon(COLORREF colour)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    // A negative height makes the DIB top-down.
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    uint32_t* pixels = static_cast<uint32_t*>(bits);
    for (int i = 0; i < 256; ++i)
        pixels[i] = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    // 16 rows of 2 bytes each; an all-zero AND mask leaves every pixel of the colour bitmap
    // visible.
    uint8_t maskBits[32] = {};
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits);
    // TRUE marks an icon, so the hotspot values are not used.
    ICONINFO iconInfo = {TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&iconInfo);
    // CreateIconIndirect copies both bitmaps, so they can be deleted at once.
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

// The client's side of the tray commands: each forwarded command takes the next scripted answer
// (the default: success at once).
struct Answer {
    // send false leaves the command unanswered, so the shell's own time-out decides it.
    bool send = true;
    DWORD delayMs = 0;
    uint32_t result = 1;
    uint32_t errorCode = 0;
};

std::mutex g_scriptLock;
// Consumed front to back by ClientAnswers, one entry per forwarded command; shared with the test
// thread, hence g_scriptLock.
std::deque<Answer> g_script;
// The rectangle every PKT_TRAY_GETRECT request is answered with.
RECT g_iconRect = {};

bool IsTrayCommand(uint32_t type)
{
    return type == PKT_TRAY_ADD || type == PKT_TRAY_MODIFY || type == PKT_TRAY_DELETE || type == PKT_TRAY_SETVERSION ||
           type == PKT_TRAY_SETFOCUS;
}

// A PKT_TRAY_ADD payload wraps the image in a TrayAdd; the other tray commands carry the image
// alone.
NotifyIconImage ImageOf(const SentPacket& packet)
{
    NotifyIconImage image;
    if (packet.type == PKT_TRAY_ADD) {
        TrayAdd add;
        EXPECT_TRUE(DecodeSent(packet, &add));
        return add.image;
    }
    EXPECT_TRUE(DecodeSent(packet, &image));
    return image;
}

// Runs on the shell's sending thread as the connection's responder. Each answer goes out through
// DeliverLater, even with no delay, so the responder returns at once and the shell can go on to
// wait for the result.
void ClientAnswers(const SentPacket& packet)
{
    if (IsTrayCommand(packet.type)) {
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(g_scriptLock);
            // An empty script leaves the default answer: success, at once, with no error code.
            if (!g_script.empty()) {
                answer = g_script.front();
                g_script.pop_front();
            }
        }
        if (!answer.send)
            return;
        const NotifyIconImage image = ImageOf(packet);
        TrayResult result;
        result.result = answer.result;
        result.errorCode = answer.errorCode;
        // The result carries the command's window, id and GUID, the key the shell uses to match an
        // answer to its waiting command.
        result.key.window = image.window;
        result.key.id = image.id;
        result.key.guid = image.guidItem;
        std::vector<uint8_t> payload;
        EncodePayload(result, &payload);
        DeliverLater(PKT_TRAY_RESULT, payload, answer.delayMs);
    } else if (packet.type == PKT_TRAY_GETRECT) {
        TrayGetRectRequest request;
        // ASSERT_TRUE here only leaves this function, not the test.
        ASSERT_TRUE(DecodeSent(packet, &request));
        TrayGetRectAnswer answer;
        answer.left = g_iconRect.left;
        answer.top = g_iconRect.top;
        answer.right = g_iconRect.right;
        answer.bottom = g_iconRect.bottom;
        // The request's key is echoed back so the answer meets its request.
        answer.key = request.key;
        std::vector<uint8_t> payload;
        EncodePayload(answer, &payload);
        DeliverLater(PKT_TRAY_GETRECT, payload, 0);
    }
}

void Script(std::initializer_list<Answer> answers)
{
    std::lock_guard<std::mutex> lock(g_scriptLock);
    // Replaces any earlier script; an empty list means every command succeeds at once.
    g_script.assign(answers.begin(), answers.end());
}

std::vector<SentPacket> TrayPackets()
{
    std::vector<SentPacket> tray;
    for (const SentPacket& packet : TheConnection().Packets())
        if (IsTrayCommand(packet.type) || packet.type == PKT_TRAY_GETRECT)
            tray.push_back(packet);
    return tray;
}

class ShellTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The shell and these handles are made once for the whole suite and shared by every test.
        StartShellForTests(5000);
        // Hello version 4 from a Windows 7 client, the state SetUp restores before each test.
        DeliverHello(4, true);
        // The icons' owner: a window of this thread, never shown.
        owner = CreateWindowExW(0, L"STATIC", L"icon owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        icon = SolidIcon(RGB(10, 200, 30));
        balloon = SolidIcon(RGB(200, 20, 90));
    }
    void SetUp() override
    {
        ASSERT_NE(ShellTrayWindow(), nullptr);
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(icon, nullptr);
        // These are reset before each test because some tests change them, and the shell keeps
        // them across tests.
        Shell().notifyIconVersion = 4;
        Shell().clientIsWindows7 = true;
        Shell().taskbarAlive = true;
        Script({});
        // Installed before Clear, so every command of the test gets the client's answers.
        TheConnection().SetResponder(&ClientAnswers);
        TheConnection().Clear();
    }
    void TearDown() override
    {
        // Joining first makes sure no late answer of this test reaches the next one.
        JoinDelayedDeliveries();
        TheConnection().SetResponder(nullptr);
    }

    // Defaults that use every text field and both icons, with the given id as the only difference
    // between icons.
    static IconFields Fields(uint32_t id)
    {
        IconFields f;
        f.window = owner;
        f.id = id;
        f.flags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
        f.callbackMessage = WM_APP + 0x123;
        f.icon = icon;
        f.tip = u"Tip of the icon";
        f.info = u"Balloon text";
        f.infoTitle = u"Balloon title";
        f.state = 0;
        // Only NIS_HIDDEN is in the mask, and the state leaves it clear.
        f.stateMask = NIS_HIDDEN;
        f.timeoutOrVersion = 4;
        f.infoFlags = NIIF_INFO;
        f.balloon = balloon;
        return f;
    }

    static HWND owner;
    static HICON icon;
    static HICON balloon;
};
HWND ShellTrayTest::owner = nullptr;
HICON ShellTrayTest::icon = nullptr;
HICON ShellTrayTest::balloon = nullptr;

struct LayoutCase {
    const char* name;
    Layout layout;
    uint32_t version;
    uint32_t cbSize;
};

TEST_F(ShellTrayTest, EveryAcceptedLayoutBecomesTheSameRecord)
{
    // Each layout's structure size, from 504 bytes for ANSI 32-bit version 3 to 976 for Unicode
    // 64-bit version 4; NotifyIconData must produce exactly that size.
    const LayoutCase cases[] = {
        {"ANSI 32-bit v3", Layout::Ansi32, 3, 504},     {"ANSI 64-bit v3", Layout::Ansi64, 3, 520},
        {"Unicode 32-bit v3", Layout::Wide32, 3, 952},  {"Unicode 64-bit v3", Layout::Wide64, 3, 968},
        {"ANSI 32-bit v4", Layout::Ansi32, 4, 508},     {"ANSI 64-bit v4", Layout::Ansi64, 4, 528},
        {"Unicode 32-bit v4", Layout::Wide32, 4, 956},  {"Unicode 64-bit v4", Layout::Wide64, 4, 976},
    };
    // Each case adds a fresh id, 101 to 108.
    uint32_t id = 100;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TheConnection().Clear();
        const IconFields f = Fields(++id);
        const std::vector<uint8_t> data = NotifyIconData(c.layout, c.version, f);
        ASSERT_EQ(data.size(), c.cbSize);
        EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, data)), 1);

        const std::vector<SentPacket> sent = TrayPackets();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].type, static_cast<uint32_t>(PKT_TRAY_ADD));
        TrayAdd add;
        ASSERT_TRUE(DecodeSent(sent[0], &add));
        const NotifyIconImage& image = add.image;
        EXPECT_EQ(add.systemProcess, 0u);
        EXPECT_EQ(image.version, c.version);
        EXPECT_EQ(image.window, Word(owner));
        EXPECT_EQ(image.id, id);
        EXPECT_EQ(image.flags, f.flags);
        EXPECT_EQ(image.callbackMessage, f.callbackMessage);
        // The handles travel as their low 32-bit words.
        EXPECT_EQ(image.icon, Word(reinterpret_cast<HWND>(icon)));
        EXPECT_EQ(image.stateMask, f.stateMask);
        EXPECT_EQ(image.timeoutOrVersion, f.timeoutOrVersion);
        EXPECT_EQ(image.infoFlags, f.infoFlags);
        EXPECT_TRUE(image.tip == f.tip);
        EXPECT_TRUE(image.info == f.info);
        EXPECT_TRUE(image.infoTitle == f.infoTitle);
        ASSERT_TRUE(image.hasIconImage);
        EXPECT_EQ(image.iconColor[0], 30); // blue, green, red
        EXPECT_EQ(image.iconColor[1], 200);
        EXPECT_EQ(image.iconColor[2], 10);
        EXPECT_EQ(image.iconMask[0], 0);
        // Only version-4 layouts carry a balloon icon; version-3 records have none.
        if (c.version == 4) {
            EXPECT_EQ(image.balloonIcon, Word(reinterpret_cast<HWND>(balloon)));
            ASSERT_TRUE(image.hasBalloonImage);
            // Byte 2 is red in blue-green-red order: 200 for the balloon's RGB(200, 20, 90).
            EXPECT_EQ(image.balloonColor[2], 200);
        } else {
            EXPECT_EQ(image.balloonIcon, 0u);
            EXPECT_FALSE(image.hasBalloonImage);
        }
    }
}

// A program that copies "at most the field's size" fills a field to its last character and
// leaves out the terminator. The shell takes the field's size minus one characters, which the
// client's field holds with its terminator, in every layout and for each of the three texts.
TEST_F(ShellTrayTest, TextThatFillsItsFieldIsTakenUpToTheTerminatorsPlace)
{
    // The same eight layouts and sizes as the layout test.
    const LayoutCase layouts[] = {
        {"ANSI 32-bit v3", Layout::Ansi32, 3, 504},     {"ANSI 64-bit v3", Layout::Ansi64, 3, 520},
        {"Unicode 32-bit v3", Layout::Wide32, 3, 952},  {"Unicode 64-bit v3", Layout::Wide64, 3, 968},
        {"ANSI 32-bit v4", Layout::Ansi32, 4, 508},     {"ANSI 64-bit v4", Layout::Ansi64, 4, 528},
        {"Unicode 32-bit v4", Layout::Wide32, 4, 956},  {"Unicode 64-bit v4", Layout::Wide64, 4, 976},
    };
    const struct {
        const char* name;
        TextField field;
        // A pointer to the member of the record where that field's text ends up.
        std::u16string NotifyIconImage::*text;
    } fields[] = {
        {"szTip", TextField::Tip, &NotifyIconImage::tip},
        {"szInfo", TextField::Info, &NotifyIconImage::info},
        {"szInfoTitle", TextField::InfoTitle, &NotifyIconImage::infoTitle},
    };
    // 8 layouts times 3 fields give ids 401 to 424.
    uint32_t id = 400;
    for (const LayoutCase& c : layouts) {
        for (const auto& f : fields) {
            SCOPED_TRACE(std::string(c.name) + " " + f.name);
            TheConnection().Clear();
            std::vector<uint8_t> data = NotifyIconData(c.layout, c.version, Fields(++id));
            ASSERT_EQ(data.size(), c.cbSize);
            // FillField writes 'W' into every character of the field and returns the field's
            // length in characters.
            const size_t fieldChars = FillField(&data, c.layout, f.field, 'W');
            EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, data)), 1);
            const std::vector<SentPacket> sent = TrayPackets();
            ASSERT_EQ(sent.size(), 1u);
            const NotifyIconImage image = ImageOf(sent[0]);
            // A field of 64 characters, for example, must arrive as 63 'W's.
            EXPECT_TRUE(image.*f.text == std::u16string(fieldChars - 1, u'W'))
                << "took " << (image.*f.text).size() << " of " << fieldChars << " characters";
        }
    }
}

TEST_F(ShellTrayTest, RefusedSizesAnswerFailureAndSendNothing)
{
    // Version 1 in every layout, version 2 of 32-bit programs, a size of no layout.
    const std::vector<uint8_t> full = NotifyIconData(Layout::Wide64, 4, Fields(7));
    // Each size is a block truncated from a full 976-byte structure, with the size written into
    // its first word.
    for (const uint32_t cbSize : {88u, 104u, 152u, 168u, 488u, 936u, 600u}) {
        SCOPED_TRACE(cbSize);
        // std::min keeps the copy inside the full structure; resize only pads with zeros for a
        // size beyond 976 bytes.
        std::vector<uint8_t> data(full.begin(), full.begin() + std::min<size_t>(cbSize, full.size()));
        data.resize(cbSize);
        memcpy(data.data(), &cbSize, 4);
        EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, data)), 0);
    }
    EXPECT_TRUE(TrayPackets().empty());
}

TEST_F(ShellTrayTest, EachCommandIsForwardedAsItsPacket)
{
    struct Case {
        uint32_t command;
        uint32_t packet;
    };
    // NIM_ADD is covered by the layout tests; here the other four commands each map to their own
    // packet.
    const Case cases[] = {{NIM_MODIFY, PKT_TRAY_MODIFY},
                          {NIM_DELETE, PKT_TRAY_DELETE},
                          {NIM_SETFOCUS, PKT_TRAY_SETFOCUS},
                          {NIM_SETVERSION, PKT_TRAY_SETVERSION}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TheConnection().Clear();
        // The default script answers success, so each command is expected to be answered 1.
        EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(c.command, NotifyIconData(Layout::Wide64, 4, Fields(30)))), 1);
        const std::vector<SentPacket> sent = TrayPackets();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, c.packet);
        EXPECT_EQ(ImageOf(sent[0]).id, 30u);
    }
    // A command Shell_NotifyIcon does not have is not done, and not answered as done.
    TheConnection().Clear();
    // Command 9 is not a Shell_NotifyIcon command.
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(9, NotifyIconData(Layout::Wide64, 4, Fields(30)))), 0);
    EXPECT_TRUE(TrayPackets().empty());
}

TEST_F(ShellTrayTest, TheClientsResultReachesTheProgram)
{
    const std::vector<uint8_t> block = CommandBlock(NIM_MODIFY, NotifyIconData(Layout::Ansi32, 4, Fields(40)));
    // Three answers for three sends: refused with ERROR_ACCESS_DENIED, success after 30 ms,
    // refused with no error code.
    Script({Answer{true, 0, 0, ERROR_ACCESS_DENIED}, Answer{true, 30, 1, 0}, Answer{true, 0, 0, 0}});
    EXPECT_EQ(SendCopyData(kIconCommand, block), 0);
    // The shell waits for the 30-millisecond answer instead of answering before it arrives.
    EXPECT_EQ(SendCopyData(kIconCommand, block), 1);
    // A refusal without an error code is still a refusal.
    EXPECT_EQ(SendCopyData(kIconCommand, block), 0);
}

// Shell_NotifyIcon's caller in a process of its own: the block crosses processes as WM_COPYDATA,
// and the program sees the client's verdict as its call's result.
DWORD RunCallingProgram(const std::vector<uint8_t>& block)
{
    // GetTempFileNameW with 0 makes a new empty file with a unique name, which the block is then
    // written into.
    wchar_t folder[MAX_PATH] = {}, file[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"vek", 0, file);
    if (FILE* out = _wfopen(file, L"wb")) {
        fwrite(block.data(), 1, block.size(), out);
        fclose(out);
    }
    const std::wstring program = BinDir() + L"\\ShellTestWindow.exe";
    // The window's handle is passed as a decimal number and the data kind as 1, the icon command.
    std::wstring commandLine = L"\"" + program + L"\" --copydata " +
                               std::to_wstring(reinterpret_cast<uintptr_t>(ShellTrayWindow())) + L" 1 \"" + file + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Stays 1000 when the program could not be started; the program itself exits with 100 when its
    // send fails.
    DWORD exitCode = 1000;
    if (CreateProcessRetryingLostStart(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                       &startup, &process)) {
        // Waits up to 30 seconds for the program to end, pumping this thread's messages meanwhile.
        PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    DeleteFileW(file);
    return exitCode;
}

TEST_F(ShellTrayTest, AnotherProgramsCallGetsTheClientsResult)
{
    const std::vector<uint8_t> block = CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, Fields(45)));
    // Success for the first call and a refusal for the second, each seen as the other program's
    // exit code.
    Script({Answer{true, 0, 1, 0}, Answer{true, 0, 0, ERROR_ACCESS_DENIED}});
    EXPECT_EQ(RunCallingProgram(block), 1u);
    EXPECT_EQ(RunCallingProgram(block), 0u);
    const std::vector<SentPacket> sent = TrayPackets();
    // Both adds of id 45 are forwarded; the shell does not drop the second as a repeat.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ImageOf(sent[0]).id, 45u);
}

// Counts the "TaskbarCreated" broadcasts a program's window receives.
int g_taskbarCreated = 0;
LRESULT CALLBACK TaskbarCreatedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The same name gives the same registered message number, so this matches what the shell
    // broadcasts.
    if (message == RegisterWindowMessageW(L"TaskbarCreated"))
        ++g_taskbarCreated;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ShellTrayTest, WithoutTheClientsTaskbarCommandsFailAtOnce)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TaskbarCreatedProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VekShellTestIconProgram";
    // Registering again in a later run of the suite fails, but the class is still there and
    // CreateWindowExW still finds it.
    RegisterClassExW(&windowClass);
    HWND program = CreateWindowExW(0, L"VekShellTestIconProgram", L"icon program", WS_POPUP, 0, 0, 10, 10, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(program, nullptr);
    g_taskbarCreated = 0;

    // With the client's taskbar reported gone, commands are refused without being forwarded.
    Deliver(PKT_TASKBAR_CREATED, TaskbarCreated{0});
    DWORD elapsed = 0;
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, Fields(50))), &elapsed), 0);
    // Well below the shell's wait for an answer, so the refusal is immediate and not a time-out.
    EXPECT_LT(elapsed, 1000u);
    EXPECT_TRUE(TrayPackets().empty());
    // The client's taskbar is back: programs are told to add their icons again.
    Deliver(PKT_TASKBAR_CREATED, TaskbarCreated{1});
    // A top-level window of this thread gets the broadcast only while this thread pumps its
    // messages.
    EXPECT_TRUE(PumpUntil([] { return g_taskbarCreated > 0; }, 3000));
    DestroyWindow(program);
    // The taskbar is alive again, so commands are forwarded and answered as before.
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, Fields(50)))), 1);
}

TEST_F(ShellTrayTest, NoAnswerInTimeIsAFailureAfterTheWait)
{
    // The only command goes unanswered.
    Script({Answer{false}});
    DWORD elapsed = 0;
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, Fields(60))), &elapsed), 0);
    // 100 checks, 50 ms apart.
    EXPECT_GE(elapsed, 4500u);
    EXPECT_LT(elapsed, 10000u) << "not the caller's own time-out";
}

TEST_F(ShellTrayTest, ALateAnswerDoesNotShiftTheLaterOnes)
{
    const IconFields f = Fields(70);
    const std::vector<uint8_t> block = CommandBlock(NIM_MODIFY, NotifyIconData(Layout::Wide64, 4, f));
    // The first command is not answered in time; the next two are answered at once.
    Script({Answer{false}, Answer{true, 0, 0, ERROR_INVALID_DATA}, Answer{true, 0, 1, 0}});
    EXPECT_EQ(SendCopyData(kIconCommand, block), 0);
    // Its success arrives after the time-out, before the next command.
    TrayResult late;
    late.result = 1;
    // The late result carries only window and id, the same key as the commands.
    late.key.window = Word(f.window);
    late.key.id = f.id;
    Deliver(PKT_TRAY_RESULT, late);
    // Gets the refusal scripted for it, not the stale success that arrived in between.
    EXPECT_EQ(SendCopyData(kIconCommand, block), 0);
    EXPECT_EQ(SendCopyData(kIconCommand, block), 1);
}

TEST_F(ShellTrayTest, MalformedBlocksAreRefusedAndTheShellStaysResponsive)
{
    const std::vector<uint8_t> good = CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, Fields(80)));
    // An ANSI 32-bit version-3 structure of 504 bytes, so the block holds 512 bytes.
    std::vector<uint8_t> lying = CommandBlock(NIM_ADD, NotifyIconData(Layout::Ansi32, 3, Fields(80)));
    const uint32_t claimed = 976; // a real size, larger than the block
    // Offset 8 is the structure's cbSize, just after signature and command.
    memcpy(lying.data() + 8, &claimed, 4);
    struct Case {
        const char* name;
        const void* data;
        DWORD size;
    };
    // A block with a foreign first word, followed by a real command and a real size.
    const uint32_t badSignature[3] = {0x12345678, NIM_ADD, 976};
    const Case cases[] = {
        {"no data", nullptr, 0},
        {"part of the signature", good.data(), 2},
        {"signature and command only", good.data(), 8},
        {"cbSize without its structure", good.data(), 12},
        {"cbSize larger than the block", lying.data(), static_cast<DWORD>(lying.size())},
        {"one byte short", good.data(), static_cast<DWORD>(good.size() - 1)},
        {"wrong signature", badSignature, sizeof badSignature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendCopyData(kIconCommand, c.data, c.size), 0);
        // Kind 3, the icon rectangle request, must refuse the same blocks.
        EXPECT_EQ(SendCopyData(kIconRect, c.data, c.size), 0);
    }
    EXPECT_TRUE(TrayPackets().empty());
    // The shell still answers a valid command after all the refusals.
    EXPECT_EQ(SendCopyData(kIconCommand, good), 1);
}

TEST_F(ShellTrayTest, CompatibilityWithAnOlderClient)
{
    // A version-3 client before Windows 7: no GUIDs, and a version-4 icon is shown as it can be.
    Shell().notifyIconVersion = 3;
    Shell().clientIsWindows7 = false;
    IconFields f = Fields(90);
    // NIF_SHOWTIP and NIF_REALTIME are expected to be dropped for this client, leaving
    // NIF_MESSAGE, NIF_TIP and NIF_INFO.
    f.flags = NIF_MESSAGE | NIF_TIP | NIF_INFO | NIF_SHOWTIP | NIF_REALTIME;
    // Expected to arrive as NIIF_WARNING with NIIF_NOSOUND; the large-icon and quiet-time flags
    // are removed.
    f.infoFlags = NIIF_INFO | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME | NIIF_NOSOUND;
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, f))), 1);
    std::vector<SentPacket> sent = TrayPackets();
    ASSERT_EQ(sent.size(), 1u);
    NotifyIconImage image = ImageOf(sent[0]);
    EXPECT_EQ(image.flags, static_cast<uint32_t>(NIF_MESSAGE | NIF_TIP | NIF_INFO));
    EXPECT_EQ(image.infoFlags, static_cast<uint32_t>(NIIF_WARNING | NIIF_NOSOUND));

    IconFields withGuid = Fields(91);
    withGuid.flags |= NIF_GUID;
    withGuid.guid = GUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    TheConnection().Clear();
    // An icon with a GUID is refused for this client and nothing is forwarded.
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, withGuid))), 0);
    EXPECT_TRUE(TrayPackets().empty());

    // A Windows 7 client takes the GUID.
    Shell().notifyIconVersion = 4;
    Shell().clientIsWindows7 = true;
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, withGuid))), 1);
    sent = TrayPackets();
    ASSERT_EQ(sent.size(), 1u);
    image = ImageOf(sent[0]);
    EXPECT_EQ(image.guidItem.data1, 0x11223344u);
    EXPECT_EQ(image.guidItem.data4[7], 8);
}

std::vector<uint8_t> RectBlock(HWND window, uint32_t id)
{
    // A 40-byte block whose last 16 bytes stay zero.
    std::vector<uint8_t> block(8 + 32, 0);
    // Signature, kind 1, identifier size 32, a zero word, the window's word and the icon id.
    const uint32_t words[] = {kSignature, 1, 32, 0, Word(window), id};
    memcpy(block.data(), words, sizeof words);
    return block;
}

TEST_F(ShellTrayTest, IconRectangleComesAsSizeThenPositionFromOneAnswer)
{
    // Negative coordinates: a taskbar on a monitor left of and above the primary one.
    g_iconRect = RECT{-100, -50, -68, -18};
    const std::vector<uint8_t> block = RectBlock(owner, 5);
    // Width in the low 16 bits and height in the high 16 bits.
    EXPECT_EQ(static_cast<uint32_t>(SendCopyData(kIconRect, block)), 0x00200020u); // 32 x 32
    // Left -100 = 0xFF9C in the low word and top -50 = 0xFFCE in the high word.
    EXPECT_EQ(static_cast<uint32_t>(SendCopyData(kIconRect, block)), 0xFFCEFF9Cu); // (-100, -50)
    const std::vector<SentPacket> sent = TrayPackets();
    // The two sends share one request to the client: the second is answered from the first answer.
    ASSERT_EQ(sent.size(), 1u);
    TrayGetRectRequest request;
    ASSERT_TRUE(DecodeSent(sent[0], &request));
    EXPECT_EQ(request.key.window, Word(owner));
    EXPECT_EQ(request.key.id, 5u);

    // A wrong identifier size is refused.
    std::vector<uint8_t> wrong = block;
    const uint32_t size = 28;
    // Offset 8 holds the identifier size that must be 32.
    memcpy(wrong.data() + 8, &size, 4);
    EXPECT_EQ(SendCopyData(kIconRect, wrong), 0);
}

// A 32-bit word with its top bit set, as a 32-bit program's handle or a handle on the wire: the
// system widens it with the sign, and so must every place where a word becomes a handle, or the
// client's answers (keyed by the word) never meet the command that waits for them.
TEST_F(ShellTrayTest, HandlesWithTheTopBitSetMeetTheirAnswers)
{
    struct WidenCase {
        uint32_t word;
        uint64_t handle;
    };
    // The widened value must equal the word sign-extended to 64 bits: 0x80001234 gives
    // 0xFFFFFFFF80001234, and 0x00012345 stays as it is.
    for (const WidenCase& c : {WidenCase{0x00012345u, 0x12345u}, WidenCase{0x80001234u, 0xFFFFFFFF80001234ull},
                               WidenCase{0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull}})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(HandleFromWord(c.word)), c.handle) << std::hex << c.word;

    IconFields f = Fields(97);
    f.window = HandleFromWord(0x80001234u);
    for (const Layout layout : {Layout::Wide32, Layout::Wide64, Layout::Ansi32}) {
        TheConnection().Clear();
        // One success per layout; the elapsed time shows the answer met its command instead of
        // timing out.
        Script({Answer{true, 0, 1, 0}});
        DWORD elapsed = 0;
        EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_MODIFY, NotifyIconData(layout, 4, f)), &elapsed), 1)
            << static_cast<int>(layout);
        EXPECT_LT(elapsed, 2000u) << "the answer did not meet its command";
        const std::vector<SentPacket> sent = TrayPackets();
        ASSERT_EQ(sent.size(), 1u);
        // The forwarded window is the 32-bit word, not the widened handle.
        EXPECT_EQ(ImageOf(sent[0]).window, 0x80001234u);
    }
    g_iconRect = RECT{10, 20, 26, 36};
    const std::vector<uint8_t> rect = RectBlock(HandleFromWord(0x80001234u), 98);
    // RECT{10, 20, 26, 36} gives 16 x 16 as 0x00100010, then left 10 and top 20 as 0x0014000A.
    EXPECT_EQ(static_cast<uint32_t>(SendCopyData(kIconRect, rect)), 0x00100010u);
    EXPECT_EQ(static_cast<uint32_t>(SendCopyData(kIconRect, rect)), 0x0014000Au);
}

TEST_F(ShellTrayTest, PopupMenuRequestsOfOtherProgramsAreIgnored)
{
    // Any program can post the tray window this message; its wParam is no block of the shell's.
    const UINT update = RegisterWindowMessageW(L"WM_UPDATE_FOCUS");
    // The values 1, 0x12345678 and all bits set are each posted with lParam 101.
    for (WPARAM bogus : {WPARAM(1), WPARAM(0x12345678), ~WPARAM(0)})
        PostMessageW(ShellTrayWindow(), update, bogus, 101);
    // Gives the task thread time to process the posted messages before it is probed.
    PumpFor(300);
    DWORD_PTR answer = 0;
    // A WM_NULL answered in time shows the tray window's thread still processes messages after the
    // bogus posts.
    EXPECT_NE(SendMessageTimeoutW(ShellTrayWindow(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &answer), 0);
    EXPECT_EQ(SendCopyData(kIconCommand, CommandBlock(NIM_ADD, NotifyIconData(Layout::Wide64, 4, Fields(95)))), 1);
}

// The shell's log lines written on the tray window's thread, one text a line, while a test has
// logging on (the prefix's debugging key, lines to the debugger output, which is captured here).
class TrayWindowLog {
public:
    TrayWindowLog()
    {
        // Only lines written on the thread that owns the tray window are kept.
        s_thread = GetWindowThreadProcessId(ShellTrayWindow(), nullptr);
        // Static, so the hooks stay valid after the constructor returns.
        static const DebugLogHooks hooks = {&SteadyTick, &Capture};
        SetDebugLogHooks(&hooks);
        // on becomes true only if the registry value could be written and the log then reports
        // itself on.
        on = SetRegistryString(HKEY_LOCAL_MACHINE, kShellDebugKey, L"mode", L"on");
        ResetDebugLogForTests();
        // The log starts again with the mode read from the registry value just written.
        InitDebugLog(kShellDebugKey, kShellModuleName, kDefaultLogFolder);
        on = on && IsLogOn();
    }
    ~TrayWindowLog()
    {
        ResetDebugLogForTests();
        SetDebugLogHooks(nullptr);
        // Deletes the whole key, undoing the value written by the constructor.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kShellDebugKey);
    }
    TrayWindowLog(const TrayWindowLog&) = delete;
    TrayWindowLog& operator=(const TrayWindowLog&) = delete;

    // The lines from the first one that starts with the text on; empty when there is none.
    std::vector<std::string> From(const std::string& start)
    {
        std::lock_guard<std::mutex> guard(s_lock);
        // Matches by prefix; from the first matching line on, lines of later messages are included
        // too.
        for (size_t i = 0; i < s_lines.size(); ++i)
            if (s_lines[i].compare(0, start.size(), start) == 0)
                return std::vector<std::string>(s_lines.begin() + static_cast<std::ptrdiff_t>(i), s_lines.end());
        return {};
    }

    bool on = false;

private:
    static uint32_t SteadyTick() { return 1; } // no separator lines between the captured texts
    static void Capture(const char* text)
    {
        // Lines from any other thread are dropped before the lock is taken.
        if (GetCurrentThreadId() != s_thread)
            return;
        std::lock_guard<std::mutex> guard(s_lock);
        s_lines.emplace_back(text);
    }

    // Static because the capture hook is a plain function pointer with no object.
    static std::mutex s_lock;
    static std::vector<std::string> s_lines;
    static DWORD s_thread;
};
std::mutex TrayWindowLog::s_lock;
std::vector<std::string> TrayWindowLog::s_lines;
DWORD TrayWindowLog::s_thread = 0;

// What the procedure does not answer itself goes to the tray's default window procedure between
// two log lines, and that procedure's answer is the answer; what it answers itself writes neither.
TEST_F(ShellTrayTest, DefaultProcessingIsLoggedAroundTheDefaultProcedure)
{
    TrayWindowLog log;
    ASSERT_TRUE(log.on) << "the shell's log could not be switched on";
    const UINT shellHook = RegisterWindowMessageW(L"SHELLHOOK");
    // Kind 7 is neither the icon command nor the rectangle request.
    COPYDATASTRUCT unknownKind = {7, 0, nullptr};
    // A 956-byte structure behind a foreign signature.
    const std::vector<uint8_t> badSignature = CommandBlock(NIM_ADD, std::vector<uint8_t>(956), 0x12345678);
    COPYDATASTRUCT iconCommand = {kIconCommand, static_cast<DWORD>(badSignature.size()),
                                  const_cast<uint8_t*>(badSignature.data())};
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::string firstLine; // the procedure's own first line, unique to the case
        size_t ownLines;       // the procedure's own lines before the default processing (or its end)
        bool defaultProcessing;
        LRESULT answer;
    };
    // Each case's wParam or lParam (0xA1 to 0xA5) is unique, so its first line can be found in the
    // shared log.
    const Case cases[] = {
        {"WM_COPYDATA of an unknown kind", WM_COPYDATA, 0xA1, reinterpret_cast<LPARAM>(&unknownKind),
         "WM_COPYDATA 7 from hWnd=0xa1\n", 1, true, 0},
        {"HSHELL_REDRAW of no window", shellHook, 6, 0xA2, "TrayMessage 0x6 HSHELL_REDRAW 0xa2", 0, true, 0},
        {"icon command with a foreign signature", WM_COPYDATA, 0xA3, reinterpret_cast<LPARAM>(&iconCommand),
         "WM_COPYDATA 1 from hWnd=0xa3\n", 2, false, 0},
        {"HSHELL_FLASH", shellHook, 0x8006, 0xA4, "TrayMessage 0x8006 HSHELL_FLASH 0xa4", 1, false, 1},
        {"WM_ENDSESSION", WM_ENDSESSION, 0xA5, 0, "WM_ENDSESSION 0xa5 0x0\n", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD_PTR answer = 0xDEAD;
        // Sent like any message from another thread; the answer is checked against what the case
        // expects.
        ASSERT_NE(SendMessageTimeoutW(ShellTrayWindow(), c.message, c.wParam, c.lParam, SMTO_NORMAL, 10000, &answer), 0);
        EXPECT_EQ(static_cast<LRESULT>(answer), c.answer);
        // Lines from this case's first line onward.
        const std::vector<std::string> lines = log.From(c.firstLine);
        ASSERT_FALSE(lines.empty()) << "no line " << c.firstLine;
        if (c.defaultProcessing) {
            // A window's own report (HSHELL_REDRAW) may log more before the default processing.
            auto invoking = std::find(lines.begin(), lines.end(), "Invoking original window procedure\n");
            ASSERT_NE(invoking, lines.end()) << "no default processing logged";
            EXPECT_GE(static_cast<size_t>(invoking - lines.begin()), c.ownLines);
            // Lines between the case's first line and the default processing must not start
            // another message's handling.
            for (auto line = lines.begin() + 1; line != invoking; ++line)
                EXPECT_TRUE(line->compare(0, 3, "WM_") != 0 && line->compare(0, 11, "TrayMessage") != 0)
                    << "the default processing logged belongs to another message: " << *line;
            ASSERT_NE(invoking + 1, lines.end());
            EXPECT_EQ(invoking[1], "ShellTrayWindowProc returns..\n");
        } else {
            // Lines after the case's own come from other messages (the ShellInit timer).
            ASSERT_GE(lines.size(), c.ownLines);
            // Extra lines are allowed, but the first one after the case's own must not start
            // default processing.
            if (lines.size() > c.ownLines)
                EXPECT_NE(lines[c.ownLines], "Invoking original window procedure\n");
        }
    }
    // The default procedure's answer is the answer: the window's title.
    wchar_t title[32] = L"";
    // "shelltray" is 9 characters, and WM_GETTEXT answers the number of characters copied.
    EXPECT_EQ(SendMessageW(ShellTrayWindow(), WM_GETTEXT, 32, reinterpret_cast<LPARAM>(title)), 9);
    EXPECT_STREQ(title, L"shelltray");
}

} // namespace
