#include "LocalWindow.h"

#include "ActivationState.h"
#include "ChannelConnection.h"
#include "ClientPacketDispatcher.h"
#include "ClipHelper.h"
#include "DwhController.h"
#include "PluginSession.h"
#include "Rgb24Bitmap.h"
#include "SessionWindow.h"
#include "TrackState.h"
#include "VekAppMessages.h"

#include <libcommon/CodePage.h>
#include <libcommon/DebugLog.h>
#include <libcommon/DummyWindowProtocol.h>
#include <libcommon/Hash.h>
#include <libcommon/ImageScale.h>
#include <libcommon/Mutex.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/WindowPackets.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr uint32_t kLocalWindowBuckets = 32;
constexpr DWORD kDummyWindowPollMs = 50;

Mutex g_tableMutex;
Hash<HWNDKEY, LocalWindow*> g_table(kLocalWindowBuckets);
std::atomic<int32_t> g_nextId{0};

// When the library is unloaded the records (and the icons they own) go too; the process-wide
// table would otherwise be freed without its values. Declared after the table, so run before its
// destruction.
struct TableRelease {
    ~TableRelease()
    {
        std::vector<LocalWindow*> records;
        {
            MutexLock lock(g_tableMutex);
            while (HashItem<HWNDKEY, LocalWindow*>* item = g_table.First()) {
                records.push_back(item->value);
                g_table.Remove(item);
                delete item;
            }
        }
        for (LocalWindow* record : records)
            record->Release();
    }
} g_tableRelease;

HWNDKEY KeyOf(uint32_t remoteWindow)
{
    return HWNDKEY(reinterpret_cast<HWND>(static_cast<uintptr_t>(remoteWindow)));
}

void DestroyIconIfAny(HICON icon)
{
    if (icon)
        DestroyIcon(icon);
}

// The AND mask as a monochrome bitmap: a white mask pixel is transparent (1), a black one opaque.
HBITMAP CreateMaskBitmap(const uint8_t* mask, int width, int height)
{
    const size_t stride = ((static_cast<size_t>(width) + 15) / 16) * 2; // WORD-aligned rows
    std::unique_ptr<uint8_t[]> bits(new uint8_t[stride * height]());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = mask + (static_cast<size_t>(y) * width + x) * 3;
            if (pixel[0] | pixel[1] | pixel[2])
                bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return CreateBitmap(width, height, 1, 1, bits.get());
}

HICON CreateIconFromArrays(const uint8_t* color, const uint8_t* mask, int width, int height)
{
    HBITMAP colorBitmap = CreateRgb24Bitmap(color, width, height);
    HBITMAP maskBitmap = CreateMaskBitmap(mask, width, height);
    HICON icon = nullptr;
    if (colorBitmap && maskBitmap) {
        ICONINFO info = {};
        info.fIcon = TRUE;
        info.hbmColor = colorBitmap;
        info.hbmMask = maskBitmap;
        // CreateIconIndirect copies both bitmaps.
        icon = CreateIconIndirect(&info);
    }
    if (colorBitmap)
        DeleteObject(colorBitmap);
    if (maskBitmap)
        DeleteObject(maskBitmap);
    return icon;
}

// The remote badge, 6 x 7 pixels: R red, K black.
const char* const kRemoteBadge[] = {"RRRRRR", "RKKKRR", "RKRRKR", "RKKKRR", "RKKRRR", "RKRKRR", "RKRRKR"};

void PaintRemoteBadge(uint8_t* color, uint8_t* mask, int width, int height)
{
    for (int y = 0; y < 7 && y < height; ++y) {
        for (int x = 0; x < 6 && x < width; ++x) {
            uint8_t* pixel = color + (static_cast<size_t>(y) * width + x) * 3;
            pixel[0] = 0x00;
            pixel[1] = 0x00;
            pixel[2] = kRemoteBadge[y][x] == 'R' ? 0xFF : 0x00;
            memset(mask + (static_cast<size_t>(y) * width + x) * 3, 0, 3);
        }
    }
}

// Under the table mutex. VekDwh names a window by the low 16 bits of its id, and ids grow for the
// whole session: an id whose low bits an open window still has would make VekDwh's answers and the
// taskbar's requests for the two windows one (a close on one button would close the other
// window), so such ids are passed over.
int32_t NextFreeIdLocked()
{
    for (int tries = 0; tries <= 0xFFFF; ++tries) {
        const int32_t id = g_nextId++;
        bool used = false;
        for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it && !used; it = g_table.Next(it))
            used = (it->value->id & 0xFFFF) == (id & 0xFFFF);
        if (!used)
            return id;
    }
    return g_nextId++; // 65536 open windows: nothing left to choose from
}

LocalWindowRef CreateLocalWindow(uint32_t remoteWindow, const std::string& modulePath)
{
    VEK_LOG("HS-Create\n");
    // Bounded: without VekDwh the window still gets its record (title, clipping, idle counters),
    // only no taskbar button.
    const bool host = WaitForDummyWindowHost(kDummyHostWaitMs);
    std::wstring name = L"VEKRemote_";
    if (wchar_t* path = AnsiToWide(modulePath.c_str())) {
        name += path;
        delete[] path;
    }
    LocalWindowRef window;
    {
        // One record per remote window: the shell announces its windows again after every hello
        // (a reconnection), and a second record would give the window a second taskbar button.
        MutexLock lock(g_tableMutex);
        if (HashItem<HWNDKEY, LocalWindow*>* item = g_table.Find(KeyOf(remoteWindow))) {
            VEK_LOG("Window 0x%lx already has ID=%d\n", static_cast<unsigned long>(remoteWindow), item->value->id);
            return LocalWindowRef();
        }
        LocalWindow* record = new LocalWindow(remoteWindow, NextFreeIdLocked(), std::move(name));
        window = LocalWindowRef(record);
        record->Release(); // the creator's reference now lives in the holder
        window->AddRef();
        g_table.Add(KeyOf(remoteWindow), window.Get());
    }
    const int32_t id = window->id;
    // The name is complete before the request goes out: the answer reads it.
    if (!host || !PostDummyHostCommand(VEK_DW_NEW, static_cast<uint32_t>(id)))
        window->dummyAnswered = true; // nobody will answer: no wait for a dummy window
    PluginSession::Get().Track().AddWindow();
    return window;
}

} // namespace

LocalWindow::LocalWindow(uint32_t remoteWindow, int32_t id, std::wstring name)
    : remoteWindow(remoteWindow), name(std::move(name)), id(id)
{
}

LocalWindow::~LocalWindow()
{
    DestroyIconIfAny(m_smallIcon.exchange(nullptr));
    DestroyIconIfAny(m_bigIcon.exchange(nullptr));
}

void LocalWindow::AddRef()
{
    ++m_refs;
}

void LocalWindow::Release()
{
    if (--m_refs == 0)
        delete this;
}

HWND LocalWindow::WaitForDummyWindow(DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    while (!dummyAnswered) {
        if (GetTickCount() - start >= timeoutMs || PluginSession::Get().TaskThread1().IsStopping()) {
            VEK_LOG("No dummy window for ID=%d within %lu ms: no taskbar button\n", id,
                    static_cast<unsigned long>(timeoutMs));
            return nullptr;
        }
        Sleep(kDummyWindowPollMs);
    }
    return dummyWindow;
}

void LocalWindow::SetTitle(const std::wstring& text)
{
    const std::wstring title = RemoteTitle(text);
    VEK_LOG("HS-SetTitle\n");
    HWND dummy = WaitForDummyWindow(kDummyWindowWaitMs);
    if (!dummy)
        return;
    // WM_SETTEXT rather than SetWindowTextW: the same text, but a VekDwh that hangs cannot hold
    // task thread 1.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(dummy, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()), SMTO_ABORTIFHUNG,
                        kDummyWindowSendTimeoutMs, &result);
    // The session window's thread activates the taskbar button; task thread 1 only asks.
    if (HWND session = FindSessionWindow())
        PostMessageW(session, WM_PLUGIN_SET_TASKBAR, 0, 0);
}

void LocalWindow::SetIcons(HICON smallIcon, HICON bigIcon)
{
    if (HWND dummy = dummyWindow) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(dummy, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon), SMTO_ABORTIFHUNG,
                            kDummyWindowSendTimeoutMs, &result);
        SendMessageTimeoutW(dummy, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon), SMTO_ABORTIFHUNG,
                            kDummyWindowSendTimeoutMs, &result);
    }
    // The dummy window holds the new icons now: the replaced ones would otherwise stay allocated
    // for as long as the client runs, one pair for every icon change of the remote window.
    DestroyIconIfAny(m_smallIcon.exchange(smallIcon));
    DestroyIconIfAny(m_bigIcon.exchange(bigIcon));
}

uint32_t LocalWindow::UpdateShowState(bool iconic, bool isVisible)
{
    uint32_t bits = 0;
    if (!minimized && iconic) {
        minimized = true;
        bits = kShowStateApplyMinimized | kShowStateMinimized;
    } else if (minimized && !iconic) {
        minimized = false;
        bits = kShowStateApplyMinimized;
    }
    if (visible && !isVisible) {
        visible = false;
        bits |= kShowStateVisibilityChanged;
    } else if (!visible && isVisible) {
        visible = true;
        bits |= kShowStateVisibilityChanged | kShowStateVisible;
    }
    return bits;
}

void LocalWindow::SendShowState(uint32_t bits)
{
    if (!bits)
        return;
    HWND dummy = dummyWindow;
    VEK_LOG("Sending VEK_DW_SHOWSTATE remote=0x%lx local=0x%lx dw=%x\n", static_cast<unsigned long>(remoteWindow),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dummy)), static_cast<unsigned>(bits));
    if (!dummy)
        return;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(dummy, DummyWindowMessage(), VEK_DW_SHOWSTATE, static_cast<LPARAM>(bits), SMTO_ABORTIFHUNG,
                        kDummyWindowSendTimeoutMs, &result);
}

void LocalWindow::Activate()
{
    DeactivateAllLocalWindows();
    active = true;
    VEK_LOG("LocalWindow::Activate: local=0x%lx, remote=0x%lx\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dummyWindow.load())),
            static_cast<unsigned long>(remoteWindow));
}

void AddLocalWindow(LocalWindow* window)
{
    MutexLock lock(g_tableMutex);
    window->AddRef();
    g_table.Add(KeyOf(window->remoteWindow), window);
}

bool RemoveLocalWindow(LocalWindow* window)
{
    LocalWindow* unlinked = nullptr;
    {
        MutexLock lock(g_tableMutex);
        for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
            if (it->value == window) {
                g_table.Remove(it);
                delete it;
                unlinked = window;
                break;
            }
        }
    }
    // Outside the lock: the last reference destroys icons.
    if (unlinked)
        unlinked->Release();
    return unlinked != nullptr;
}

size_t LocalWindowCount()
{
    MutexLock lock(g_tableMutex);
    return g_table.Count();
}

LocalWindowRef FindLocalWindowByRemote(uint32_t remoteWindow)
{
    MutexLock lock(g_tableMutex);
    HashItem<HWNDKEY, LocalWindow*>* item = g_table.Find(KeyOf(remoteWindow));
    return LocalWindowRef(item ? item->value : nullptr);
}

LocalWindowRef FindLocalWindowByLocal(HWND dummyWindow)
{
    MutexLock lock(g_tableMutex);
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
        if (dummyWindow && it->value->dummyWindow == dummyWindow)
            return LocalWindowRef(it->value);
    }
    return LocalWindowRef();
}

LocalWindowRef FindLocalWindowById(int32_t id)
{
    MutexLock lock(g_tableMutex);
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
        if (it->value->id == id)
            return LocalWindowRef(it->value);
    }
    return LocalWindowRef();
}

void SetNextLocalWindowIdForTest(int32_t id)
{
    g_nextId = id;
}

std::vector<LocalWindowRef> AllLocalWindows()
{
    MutexLock lock(g_tableMutex);
    std::vector<LocalWindowRef> windows;
    windows.reserve(g_table.Count());
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it))
        windows.emplace_back(it->value);
    return windows;
}

bool AttachDummyWindow(uint16_t wireId, HWND dummyWindow, std::wstring* name)
{
    MutexLock lock(g_tableMutex);
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
        LocalWindow* window = it->value;
        if (window->dummyAnswered || static_cast<uint16_t>(window->id & 0xFFFF) != wireId)
            continue;
        window->dummyWindow = dummyWindow;
        window->dummyAnswered = true;
        if (name)
            *name = window->name;
        return true;
    }
    VEK_LOG("VEK_DW_NEW for unknown ID=%u\n", static_cast<unsigned>(wireId));
    return false;
}

bool BuildTaskbarIcons(const uint8_t* smallColor, const uint8_t* smallMask, const uint8_t* bigColor,
                       const uint8_t* bigMask, HICON* smallIcon, HICON* bigIcon)
{
    *smallIcon = nullptr;
    *bigIcon = nullptr;
    const int smallWidth = GetSystemMetrics(SM_CXSMICON), smallHeight = GetSystemMetrics(SM_CYSMICON);
    const int bigWidth = GetSystemMetrics(SM_CXICON), bigHeight = GetSystemMetrics(SM_CYICON);
    std::unique_ptr<uint8_t[]> arrays[4] = {
        std::unique_ptr<uint8_t[]>(ScaleRgbImage(smallColor, 16, 16, smallWidth, smallHeight)),
        std::unique_ptr<uint8_t[]>(ScaleRgbImage(smallMask, 16, 16, smallWidth, smallHeight)),
        std::unique_ptr<uint8_t[]>(ScaleRgbImage(bigColor, 32, 32, bigWidth, bigHeight)),
        std::unique_ptr<uint8_t[]>(ScaleRgbImage(bigMask, 32, 32, bigWidth, bigHeight)),
    };
    for (const auto& array : arrays) {
        if (!array)
            return false;
    }
    PaintRemoteBadge(arrays[0].get(), arrays[1].get(), smallWidth, smallHeight);
    PaintRemoteBadge(arrays[2].get(), arrays[3].get(), bigWidth, bigHeight);
    *smallIcon = CreateIconFromArrays(arrays[0].get(), arrays[1].get(), smallWidth, smallHeight);
    *bigIcon = CreateIconFromArrays(arrays[2].get(), arrays[3].get(), bigWidth, bigHeight);
    if (*smallIcon && *bigIcon)
        return true;
    DestroyIconIfAny(*smallIcon);
    DestroyIconIfAny(*bigIcon);
    *smallIcon = *bigIcon = nullptr;
    return false;
}

std::wstring RemoteTitle(const std::wstring& text)
{
    const size_t suffix = wcslen(kRemoteTitleSuffix);
    const size_t room = kLocalWindowTitleChars - 1 - suffix;
    std::wstring title = text.substr(0, text.find(L'\0'));
    if (title.size() > room) {
        title.resize(room);
        // Half a surrogate pair is not a character.
        if (!title.empty() && title.back() >= 0xD800 && title.back() <= 0xDBFF)
            title.pop_back();
    }
    return title + kRemoteTitleSuffix;
}

void OnWindowNewPacket(Packet& packet)
{
    WindowNew value;
    PacketReader reader = packet.Reader();
    if (!ReadPayload(reader, &value)) {
        VEK_LOG("Dropped a malformed PKT_WINDOW_NEW of %u bytes\n", packet.Size());
        return;
    }
    VEK_LOG("New window: 0x%lx\n", static_cast<unsigned long>(value.window));
    CreateLocalWindow(value.window, value.modulePath);
}

void OnWindowClosePacket(Packet& packet)
{
    WindowTarget target;
    PacketReader reader = packet.Reader();
    if (!ReadPayload(reader, &target)) {
        VEK_LOG("Dropped a malformed PKT_WINDOW_CLOSE of %u bytes\n", packet.Size());
        return;
    }
    LocalWindowRef window = FindLocalWindowByRemote(target.window);
    if (!window)
        return;
    VEK_LOG("Destroying ID=%d\n", window->id);
    if (!RemoveLocalWindow(window.Get()))
        return; // closed meanwhile by another path: counted once only
    PostDummyHostCommand(VEK_DW_DEL, static_cast<uint32_t>(window->id));
    PluginSession::Get().Track().RemoveWindow();
    CheckTrackState();
}

void OnWindowTitlePacket(Packet& packet)
{
    WindowTitle value;
    PacketReader reader = packet.Reader();
    if (!ReadPayload(reader, &value)) {
        VEK_LOG("Dropped a malformed PKT_WINDOW_TITLE of %u bytes\n", packet.Size());
        return;
    }
    LocalWindowRef window = FindLocalWindowByRemote(value.window);
    if (!window)
        return;
    std::wstring text;
    if (wchar_t* wide = AnsiToWide(value.title.c_str())) {
        text = wide;
        delete[] wide;
    }
    window->SetTitle(text);
}

void OnWindowIconPacket(Packet& packet)
{
    // 7700 bytes on the heap, not on task thread 1's stack.
    std::unique_ptr<WindowIcon> value(new WindowIcon());
    PacketReader reader = packet.Reader();
    if (!ReadPayload(reader, value.get())) {
        VEK_LOG("Dropped a malformed PKT_WINDOW_ICON of %u bytes\n", packet.Size());
        return;
    }
    LocalWindowRef window = FindLocalWindowByRemote(value->window);
    if (!window)
        return;
    HICON smallIcon = nullptr, bigIcon = nullptr;
    if (!BuildTaskbarIcons(value->smallColor.data(), value->smallMask.data(), value->bigColor.data(),
                           value->bigMask.data(), &smallIcon, &bigIcon)) {
        VEK_LOG("No taskbar icons for 0x%lx\n", static_cast<unsigned long>(value->window));
        return;
    }
    window->SetIcons(smallIcon, bigIcon);
    // Posted: task thread 1 never waits for the session window (its thread may be waiting for
    // task thread 1), and the client only logs the message. The icons stay the local window's.
    if (HWND session = FindSessionWindow())
        PostMessageW(session, RegisterWindowMessageW(VekAppMessages::kTaskbarIcon), reinterpret_cast<WPARAM>(smallIcon),
                     reinterpret_cast<LPARAM>(bigIcon));
}

void DeactivateAllLocalWindows()
{
    MutexLock lock(g_tableMutex);
    for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it))
        it->value->active = false;
}

void SetTaskbarWindow()
{
    LocalWindowRef found;
    {
        MutexLock lock(g_tableMutex);
        for (HashItem<HWNDKEY, LocalWindow*>* it = g_table.First(); it; it = g_table.Next(it)) {
            if (it->value->active) {
                found = LocalWindowRef(it->value);
                break;
            }
        }
    }
    if (!found)
        return;
    HWND dummy = found->dummyWindow;
    VEK_LOG("SetTaskbarWindow: Activating taskbar window 0x%lx\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dummy)));
    // Outside the table mutex: it activates a window of VekDwh.
    ActivateTaskbarWindow(dummy);
}
