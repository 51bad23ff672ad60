#include "ClippedWindows.h"

#include "HandleWord.h"
#include "ShellConnection.h"
#include "ShellState.h"
#include "ShellTray.h"
#include "WHList.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WindowPackets.h>

#include <shellhook/ShellHook.h>

namespace {

constexpr uint32_t kTableBuckets = 64;

uint32_t g_changeCount = 0;

// The seven values a poll compares. Each read of another process's window costs a call into the
// system (a wineserver round trip under Wine), and the poll reads every window every
// WindowPollSleep: the style is read once for both the visible and the iconic state (IsWindowVisible
// of a top-level window is its WS_VISIBLE bit, read with a second call for its parents).
ClippedWindows::WindowInf ReadWindow(HWND window, LONG style)
{
    ClippedWindows::WindowInf info;
    info.window = window;
    RECT rect = {};
    GetWindowRect(window, &rect);
    info.left = rect.left;
    info.top = rect.top;
    info.right = rect.right;
    info.bottom = rect.bottom;
    info.exStyle = static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE));
    info.iconic = (style & WS_MINIMIZE) ? 1 : 0;
    info.visible = (style & WS_VISIBLE) ? 1 : 0;
    return info;
}

bool SameValues(const ClippedWindows::WindowInf& a, const ClippedWindows::WindowInf& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.exStyle == b.exStyle && a.iconic == b.iconic && a.visible == b.visible;
}

} // namespace

Hash<HWNDKEY, ClippedWindows::WindowInf>& ClippedWindows::Table()
{
    // Lives for the whole process.
    static Hash<HWNDKEY, WindowInf>* table = new Hash<HWNDKEY, WindowInf>(kTableBuckets);
    return *table;
}

void ClippedWindows::BeginPoll()
{
    g_changeCount = 0;
    Hash<HWNDKEY, WindowInf>& table = Table();
    for (auto* it = table.First(); it; it = table.Next(it)) {
        it->value.processed = 0;
        it->value.isNew = 0;
    }
}

void ClippedWindows::Update(HWND window)
{
    Update(window, GetWindowLongW(window, GWL_STYLE));
}

void ClippedWindows::Update(HWND window, LONG style)
{
    const bool verbose = Shell().verboseUpdate;
    Hash<HWNDKEY, WindowInf>& table = Table();
    const WindowInf now = ReadWindow(window, style);
    if (auto* item = table.Find(HWNDKEY(window))) {
        WindowInf& entry = item->value;
        if (SameValues(entry, now)) {
            entry.processed = 1;
            if (verbose)
                VEK_LOG("SAME\n");
            return;
        }
        const uint32_t isNew = entry.isNew;
        entry = now;
        entry.isNew = isNew;
        entry.processed = 1;
        ++g_changeCount;
        VEK_LOG("CHANGED 0x%lx (%d/%d-%d/%d) style 0x%lx iconic %d visible %d\n", HandleText(window),
                static_cast<int>(now.left), static_cast<int>(now.top), static_cast<int>(now.right),
                static_cast<int>(now.bottom), static_cast<unsigned long>(now.exStyle), static_cast<int>(now.iconic),
                static_cast<int>(now.visible));
        return;
    }
    WindowInf entry = now;
    entry.processed = 1;
    entry.isNew = 1;
    VEK_LOG("CLIPWINDOWLIST ADD 0x%0x\n", static_cast<unsigned>(HandleWord(window)));
    table.Add(HWNDKEY(window), entry);
    WHList::Add(window);
    ++g_changeCount;
    if (verbose)
        VEK_LOG("NEW\n");
}

void ClippedWindows::CountUnprocessed()
{
    Hash<HWNDKEY, WindowInf>& table = Table();
    for (auto* it = table.First(); it; it = table.Next(it)) {
        if (!it->value.processed)
            ++g_changeCount;
    }
}

uint32_t ClippedWindows::ChangeCount() { return g_changeCount; }

void ClippedWindows::RemoveUnprocessed()
{
    Hash<HWNDKEY, WindowInf>& table = Table();
    for (auto* it = table.First(); it;) {
        auto* next = table.Next(it);
        if (!it->value.processed) {
            HWND window = it->value.window;
            VEK_LOG("ClipWindowList Remove Unprocessed 0x%lx\n", HandleText(window));
            // Posted, not handled here: the close report must follow the batch that carried the
            // window's state 2.
            HWND tray = ShellTrayWindow();
            if (!IsWindow(window)) {
                if (tray)
                    PostMessageW(tray, GetUpdateMessage(), reinterpret_cast<WPARAM>(window), UPDATE_DESTROYED);
            } else {
                // Only hidden: no longer the poll's to report when the system destroys it.
                WHList::Remove(window);
            }
            table.Remove(it);
            delete it;
        }
        it = next;
    }
}

void ClippedWindows::RemoveAll()
{
    Hash<HWNDKEY, WindowInf>& table = Table();
    for (auto* it = table.First(); it;) {
        auto* next = table.Next(it);
        VEK_LOG("ClipWindowList Remove All 0x%lx\n", HandleText(it->value.window));
        // The tray window reports the end of a window that is no longer in the table.
        WHList::Remove(it->value.window);
        table.Remove(it);
        delete it;
        it = next;
    }
}

uint32_t ClippedWindows::Count() { return Table().Count(); }

bool ClippedWindows::Find(HWND window, WindowInf* info)
{
    auto* item = Table().Find(HWNDKEY(window));
    if (!item)
        return false;
    if (info)
        *info = item->value;
    return true;
}

void SendWindowUpdates()
{
    if (g_changeCount == 0)
        return;
    SendEmptyToClient(PKT_UPDATE_BEGIN);
    Hash<HWNDKEY, ClippedWindows::WindowInf>& table = ClippedWindows::Table();
    for (auto* it = table.First(); it; it = table.Next(it)) {
        const ClippedWindows::WindowInf& entry = it->value;
        WindowChanged changed;
        changed.window = HandleWord(entry.window);
        changed.left = entry.left;
        changed.top = entry.top;
        changed.right = entry.right;
        changed.bottom = entry.bottom;
        changed.exStyle = entry.exStyle;
        changed.state = entry.isNew ? WindowChanged::kNew
                                    : (entry.processed ? WindowChanged::kStillThere : WindowChanged::kGone);
        changed.iconic = entry.iconic;
        changed.visible = entry.visible;
        SendPayloadToClient(PKT_WINDOW_CHANGED, changed);
    }
    SendEmptyToClient(PKT_UPDATE_END);
}
