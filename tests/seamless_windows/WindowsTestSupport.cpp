/*
 * Test helpers for the local-window tests: a session window with scripted answers, packet
 * builders, region and dummy-window probes, a GDI object counter, a watchdog and a registry
 * setter. The session window's procedure and its methods share file-scope state under one mutex.
 * The constructor resets that state, the scripting methods fill it, Proc records and answers each
 * watched message from it, and Calls or Count read the record afterwards. The region helpers
 * create GDI regions that the caller must delete.
 */
#include "WindowsTestSupport.h"

#include "TestWindows.h"

#include <libcommon/PacketCodes.h>

#include <SteadyClock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <winternl.h>

namespace {

// Taken by Proc and by every public accessor, so the records and answers below are never read
// while being changed.
std::mutex g_lock;
std::vector<ScriptedSessionWindow::Call> g_calls;
// Consumed front-first, one per "VEKAPPQUITOK" message.
std::deque<LRESULT> g_quitOkAnswers;
// Proc reads this with operator[], so a name that was never scripted gets a 0 entry inserted and
// answers 0.
std::map<std::wstring, LRESULT> g_answers;

// Registered by name, so Proc compares each message against the id that RegisterWindowMessageW
// returns for the name.
const wchar_t* const kVekAppNames[] = {L"VEKAPPHELLO", L"VEKAPPCONNECTED", L"VEKAPPTASKBARICON", L"VEKAPPQUITOK",
                                       L"VEKAPPDISCONNECTTIMEOUT", L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE",
                                       L"VEKAPPQUIT"};
const wchar_t kSessionClass[] = L"TscShellContainerClass";
const wchar_t kDummyClass[] = L"VEKWINDummyTaskbarWindow";

} // namespace

LRESULT CALLBACK ScriptedSessionWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registers every name again on each message; a message that matches none falls through to
    // DefWindowProcW.
    for (const wchar_t* name : kVekAppNames) {
        if (message != RegisterWindowMessageW(name))
            continue;
        std::lock_guard<std::mutex> lock(g_lock);
        // Recorded before answering, so the current call is already included in Count.
        g_calls.push_back({name, wParam, lParam, SteadyMs()});
        if (std::wstring(name) == L"VEKAPPQUITOK") {
            // With ScriptQuitOk({0, 1}) the first answer is 0, the second 1, and every later one
            // 3.
            if (g_quitOkAnswers.empty())
                return 3;
            const LRESULT answer = g_quitOkAnswers.front();
            g_quitOkAnswers.pop_front();
            return answer;
        }
        return g_answers[name];
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

ScriptedSessionWindow::ScriptedSessionWindow()
{
    {
        // Clears whatever an earlier instance recorded or scripted, because this state outlives
        // each window.
        std::lock_guard<std::mutex> lock(g_lock);
        g_calls.clear();
        g_quitOkAnswers.clear();
        g_answers.clear();
        // The default answer for "VEKAPPQUIT"; see the header for why it is never 0.
        g_answers[L"VEKAPPQUIT"] = 1;
    }
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSessionClass;
    // For a second instance this fails because the class already exists, and the earlier
    // registration with the same Proc stays in use.
    RegisterClassW(&windowClass);
    // Without a caption: Wine (no window manager on the display) waits for a captioned window to
    // be withdrawn whenever it is hidden.
    m_window = CreateWindowExW(0, kSessionClass, L"Session", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Shown without activation, so the window does not take the focus.
    ShowWindow(m_window, SW_SHOWNOACTIVATE);
    PumpFor(20);
}

ScriptedSessionWindow::~ScriptedSessionWindow()
{
    DestroyWindow(m_window);
    PumpFor(20);
}

void ScriptedSessionWindow::ScriptQuitOk(std::vector<LRESULT> answers)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Replaces any answers left from an earlier script instead of appending to them.
    g_quitOkAnswers.assign(answers.begin(), answers.end());
}

void ScriptedSessionWindow::SetAnswer(const wchar_t* name, LRESULT answer)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_answers[name] = answer;
}

std::vector<ScriptedSessionWindow::Call> ScriptedSessionWindow::Calls()
{
    std::lock_guard<std::mutex> lock(g_lock);
    // A copy taken under the lock, so the caller can inspect it while Proc keeps appending.
    return g_calls;
}

int ScriptedSessionWindow::Count(const wchar_t* name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Compares the stored wstring with the name by content, not by pointer.
    return static_cast<int>(
        std::count_if(g_calls.begin(), g_calls.end(), [&](const Call& call) { return call.name == name; }));
}

// ---------------------------------------------------------------------------------------------

Bytes WindowNewPacket(uint32_t window, const std::string& modulePath, uint32_t known)
{
    // known defaults to 0 in the declaration.
    WindowNew value;
    value.window = window;
    value.known = known;
    value.modulePath = modulePath;
    return MakePacket(PKT_WINDOW_NEW, value);
}

Bytes WindowTitlePacket(uint32_t window, const std::string& title)
{
    WindowTitle value;
    value.window = window;
    value.title = title;
    return MakePacket(PKT_WINDOW_TITLE, value);
}

Bytes WindowIconPacket(uint32_t window, uint8_t blue, uint8_t green, uint8_t red)
{
    std::unique_ptr<WindowIcon> icon(new WindowIcon());
    icon->window = window;
    // Each pixel takes three bytes in blue, green, red order, and the same colour goes into both
    // sizes; the masks keep their value from new WindowIcon().
    for (size_t i = 0; i < icon->smallColor.size(); i += 3) {
        icon->smallColor[i] = blue;
        icon->smallColor[i + 1] = green;
        icon->smallColor[i + 2] = red;
    }
    for (size_t i = 0; i < icon->bigColor.size(); i += 3) {
        icon->bigColor[i] = blue;
        icon->bigColor[i + 1] = green;
        icon->bigColor[i + 2] = red;
    }
    return MakePacket(PKT_WINDOW_ICON, *icon);
}

Bytes WindowChangedPacket(uint32_t window, const RECT& rect, uint32_t state, bool iconic, bool visible, uint32_t exStyle)
{
    return MakePacket(PKT_WINDOW_CHANGED, WindowChangedValue(window, rect, state, iconic, visible, exStyle));
}

Bytes WindowClosePacket(uint32_t window)
{
    return MakePacket(PKT_WINDOW_CLOSE, WindowTarget{window});
}

// ---------------------------------------------------------------------------------------------

HRGN RegionOf(std::initializer_list<RECT> rects)
{
    // Starts as an empty region, so an empty list returns an empty region; each part is merged and
    // deleted right away.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& rect : rects) {
        HRGN part = CreateRectRgnIndirect(&rect);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    }
    return region;
}

bool ShowsExactly(HWND window, HRGN expected)
{
    if (!IsWindowVisible(window))
        return false;
    HRGN actual = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn gives ERROR when the window has no region set, so such a window never matches,
    // even when visible.
    const bool equal = GetWindowRgn(window, actual) != ERROR && EqualRgn(actual, expected);
    DeleteObject(actual);
    return equal;
}

std::string DescribeWindowRegion(HWND window)
{
    std::string text = IsWindowVisible(window) ? "visible" : "hidden";
    HRGN actual = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(window, actual) == ERROR) {
        DeleteObject(actual);
        return text + ", no region";
    }
    // A first call with no buffer returns the size needed.
    const DWORD size = GetRegionData(actual, 0, nullptr);
    // At least a header's worth, so the cast below points at a valid RGNDATA even when the size is
    // 0.
    std::vector<uint8_t> buffer(size ? size : sizeof(RGNDATAHEADER));
    RGNDATA* data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (size && GetRegionData(actual, size, data)) {
        const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
        // nCount rectangles follow the header in Buffer.
        for (DWORD i = 0; i < data->rdh.nCount; ++i) {
            char part[80];
            snprintf(part, sizeof(part), " (%ld,%ld,%ld,%ld)", rects[i].left, rects[i].top, rects[i].right,
                     rects[i].bottom);
            text += part;
        }
    }
    DeleteObject(actual);
    return text;
}

std::vector<HWND> DummyWindows()
{
    std::vector<HWND> windows;
    HWND window = nullptr;
    // Each search starts after the window found last, so this walks every top-level window of the
    // class once.
    while ((window = FindWindowExW(nullptr, window, kDummyClass, nullptr)) != nullptr)
        windows.push_back(window);
    return windows;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[1024] = {};
    // Longer titles are cut to 1023 characters; on failure the zeroed buffer gives an empty
    // string.
    GetWindowTextW(window, text, 1024);
    return text;
}

HWND DummyTitled(const std::wstring& title)
{
    // With duplicate titles the first window found wins.
    for (HWND window : DummyWindows())
        if (WindowText(window) == title)
            return window;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace {

// One cell of the GDI handle table that the process environment block points at
// (GdiSharedHandleTable): the object's address, or in a free cell the next free cell.
#pragma pack(push, 1)
struct GdiCell {
    uint64_t object;
    uint32_t owner;
    uint8_t type;
    uint8_t flags;
    uint16_t generation;
    uint64_t user;
};
#pragma pack(pop)
// Pins the packed layout to the table's 24-byte stride so that cells[i] lines up with the table.
static_assert(sizeof(GdiCell) == 24, "GDI handle table cell");
constexpr size_t kGdiCells = 0x10000;
// Offset of the table pointer in the 64-bit process environment block; 32-bit builds return -1
// without reading.
constexpr size_t kPebGdiTableOffset = 0xF8; // x64

} // namespace

long LiveGdiObjects()
{
#ifdef _WIN64
    const uint8_t* peb = reinterpret_cast<const uint8_t*>(NtCurrentTeb()->ProcessEnvironmentBlock);
    const GdiCell* cells = *reinterpret_cast<GdiCell* const*>(peb + kPebGdiTableOffset);
    if (!cells)
        return -1;
    const uint64_t first = reinterpret_cast<uintptr_t>(cells), last = first + kGdiCells * sizeof(GdiCell);
    long live = 0;
    for (size_t i = 0; i < kGdiCells; ++i) {
        const GdiCell& cell = cells[i];
        // A free cell's object field links to another cell, so it lies inside the table and is not
        // counted. For example, with the table at 0x1000 the end is 0x1000 + 65536 * 24 =
        // 0x181000, so an object value of 0x1018 is a free-list link.
        if (cell.type && cell.object && !(cell.object >= first && cell.object < last))
            ++live;
    }
    return live;
#else
    return -1;
#endif
}

// ---------------------------------------------------------------------------------------------

Watchdog::Watchdog(const char* what, DWORD ms)
    : m_what(what), m_ms(ms), m_disarm(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_thread(CreateThread(nullptr, 0, &Watchdog::Run, this, 0, nullptr))
{
}

Watchdog::~Watchdog()
{
    // Wakes Run before its time-out. The thread is joined before the handles close because Run
    // still reads them through self.
    SetEvent(m_disarm);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_disarm);
}

DWORD WINAPI Watchdog::Run(LPVOID param)
{
    Watchdog* self = static_cast<Watchdog*>(param);
    // Any result other than a time-out, including the disarm, lets the thread end quietly.
    if (WaitForSingleObject(self->m_disarm, self->m_ms) == WAIT_TIMEOUT) {
        fprintf(stderr, "WATCHDOG: %s did not finish within %lu ms\n", self->m_what,
                static_cast<unsigned long>(self->m_ms));
        fflush(stderr);
        // Exit code 3 marks a hang; stderr is flushed first so the message survives the
        // termination.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

bool SetIgnoreClass(const wchar_t* className, DWORD data)
{
    // The class name is the value name under the plug-in's per-user key; the result is
    // SetRegistryDword's.
    return SetRegistryDword(HKEY_CURRENT_USER, L"Software\\Quillmoor\\VEK-RemoteApp\\IgnoreClasses", className, data);
}
