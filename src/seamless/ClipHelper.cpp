#include "ClipHelper.h"

#include "ActivationState.h"
#include "CallbackTask.h"
#include "LocalWindow.h"
#include "Plugin.h"
#include "SessionWindow.h"

#include <libcommon/DebugLog.h>
#include <libcommon/Task.h>
#include <libcommon/WindowPackets.h>

namespace {

// Value names of the list are at most 16383 characters.
constexpr DWORD kValueNameChars = 16384;
constexpr uint32_t kWinInfoBuckets = 128;
constexpr int kClassNameChars = 260;
constexpr DWORD kExStyleTopmost = 0x8; // WS_EX_TOPMOST

HWNDKEY KeyOf(uint32_t remoteWindow)
{
    return HWNDKEY(reinterpret_cast<HWND>(static_cast<uintptr_t>(remoteWindow)));
}

// The walk of the desktop's top-level windows, from the top, for one remote window.
struct OccluderState {
    HWND stopWindow;    // the remote window's dummy window
    HWND sessionWindow;
    HRGN region;        // the remote window's part, cut here
    bool afterSession;
    bool remoteTopmost;
    ClipHelper* helper;
};

// Subtracts the local windows that lie, in Z order, below the session window and above the
// remote window's dummy window: those cover the remote window on the local screen.
BOOL CALLBACK SubtractOccluder(HWND window, LPARAM param)
{
    OccluderState* state = reinterpret_cast<OccluderState*>(param);
    if (window == state->stopWindow)
        return FALSE;
    if (window == state->sessionWindow) {
        state->afterSession = true;
        return TRUE;
    }
    if (!state->afterSession)
        return TRUE;
    wchar_t className[kClassNameChars] = {};
    GetClassNameW(window, className, kClassNameChars);
    if (state->helper->IsIgnoredClass(className) || !IsWindowVisible(window))
        return TRUE;
    if (state->remoteTopmost && !(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST))
        return TRUE;
    RECT rect;
    if (GetWindowRect(window, &rect)) {
        HRGN cover = CreateRectRgnIndirect(&rect);
        CombineRgn(state->region, state->region, cover, RGN_DIFF);
        DeleteObject(cover);
    }
    return TRUE;
}

// Appends the classes of the key; false when the key cannot be opened.
bool ReadIgnoreList(HKEY root, const wchar_t* keyPath, std::vector<std::wstring>* classes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> name(kValueNameChars);
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = kValueNameChars;
        DWORD type = 0;
        DWORD data = 0;
        DWORD dataBytes = sizeof(data);
        if (RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                          &dataBytes) != ERROR_SUCCESS)
            break;
        if (type == REG_DWORD && data == 0 && nameChars > 0)
            classes->emplace_back(name.data(), nameChars);
    }
    RegCloseKey(key);
    return true;
}

} // namespace

ClipHelper& ClipHelper::Instance()
{
    static ClipHelper helper;
    return helper;
}

ClipHelper::ClipHelper() : m_table(kWinInfoBuckets) {}

ClipHelper::~ClipHelper()
{
    for (HashItem<HWNDKEY, WinInfo*>* it = m_table.First(); it; it = m_table.Next(it))
        delete it->value;
    if (m_pendingRegion)
        DeleteObject(m_pendingRegion);
    if (m_lastRegion)
        DeleteObject(m_lastRegion);
    if (m_region && !m_regionHandedOver)
        DeleteObject(m_region);
}

HRGN ClipHelper::ReplaceRegionForHandOver(bool empty)
{
    MutexLock lock(m_regionLock);
    m_lastRecompute = GetTickCount();
    // The exports decide the region now: an older result still on its way is dropped, and the
    // next recomputation applies its result even when unchanged.
    if (m_pendingRegion)
        DeleteObject(m_pendingRegion);
    m_pendingRegion = nullptr;
    m_pending = Pending::None;
    m_lastKind = Pending::None;
    if (m_lastRegion) {
        DeleteObject(m_lastRegion);
        m_lastRegion = nullptr;
    }
    if (m_region && !m_regionHandedOver)
        DeleteObject(m_region);
    m_region = empty ? CreateRectRgn(0, 0, 0, 0) : nullptr;
    m_regionHandedOver = true;
    return m_region;
}

int ClipHelper::ClipAll(HWND window)
{
    // SetWindowRgn on another thread's window waits for that thread: never with the lock held,
    // since the session window's thread may be waiting for it in an export.
    HRGN region = ReplaceRegionForHandOver(true);
    const int result = SetWindowRgn(window, region, TRUE);
    if (!result && region) {
        MutexLock lock(m_regionLock);
        if (m_region == region) {
            // Not taken by the system: still the helper's to delete.
            m_regionHandedOver = false;
        } else {
            DeleteObject(region);
        }
    }
    return result;
}

int ClipHelper::ClipNone(HWND window)
{
    ReplaceRegionForHandOver(false);
    return SetWindowRgn(window, nullptr, TRUE);
}

bool ClipHelper::IsIgnoreListLoaded()
{
    MutexLock lock(m_clipMutex);
    return m_ignoreLoaded;
}

void ClipHelper::LoadIgnoreClasses(const wchar_t* keyPath)
{
    MutexLock lock(m_clipMutex);
    if (m_ignoreLoaded)
        return;
    std::vector<std::wstring> classes;
    if (!ReadIgnoreList(HKEY_CURRENT_USER, keyPath, &classes) || classes.empty()) {
        classes.clear();
        ReadIgnoreList(HKEY_LOCAL_MACHINE, keyPath, &classes);
    }
    m_ignoreClasses.swap(classes);
    m_ignoreLoaded = true;
}

bool ClipHelper::IsIgnoredClass(const wchar_t* className)
{
    MutexLock lock(m_clipMutex);
    for (const std::wstring& ignored : m_ignoreClasses) {
        if (ignored == className)
            return true;
    }
    return false;
}

void ClipHelper::OnWindowChangedPacket(Packet& packet)
{
    WindowChanged value;
    PacketReader reader = packet.Reader();
    if (!ReadPayload(reader, &value)) {
        VEK_LOG("Dropped a malformed PKT_WINDOW_CHANGED of %u bytes\n", packet.Size());
        return;
    }
    const WinInfo info = {value.window, value.left, value.top, value.right, value.bottom, value.exStyle,
                          value.iconic != 0, value.visible != 0};
    switch (value.state) {
    case WindowChanged::kStillThere: {
        {
            MutexLock lock(m_clipMutex);
            HashItem<HWNDKEY, WinInfo*>* item = m_table.Find(KeyOf(value.window));
            if (!item)
                return;
            *item->value = info;
        }
        VEK_LOG("CHANGED WINDOW 0x%lx %lu %lu %lu %lu %lu %lu\n", static_cast<unsigned long>(value.window),
                static_cast<unsigned long>(value.left), static_cast<unsigned long>(value.top),
                static_cast<unsigned long>(value.right), static_cast<unsigned long>(value.bottom),
                static_cast<unsigned long>(info.iconic), static_cast<unsigned long>(info.visible));
        VEK_LOG("[not attached] active 0x%lx, foreground 0x%lx, focus 0x%lx\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetActiveWindow())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetForegroundWindow())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetFocus())));
        break;
    }
    case WindowChanged::kGone: {
        MutexLock lock(m_clipMutex);
        if (HashItem<HWNDKEY, WinInfo*>* item = m_table.Find(KeyOf(value.window))) {
            delete item->value;
            m_table.Remove(item);
            delete item;
        }
        break;
    }
    case WindowChanged::kNew: {
        MutexLock lock(m_clipMutex);
        // The shell reports every window as new again after a reconnection: one entry per
        // remote window, or a closed window would leave a stale copy of itself in the region.
        if (HashItem<HWNDKEY, WinInfo*>* item = m_table.Find(KeyOf(value.window)))
            *item->value = info;
        else
            m_table.Add(KeyOf(value.window), new WinInfo(info));
        break;
    }
    default:
        break;
    }
}

std::vector<ClipHelper::WinInfo> ClipHelper::Windows()
{
    MutexLock lock(m_clipMutex);
    std::vector<WinInfo> windows;
    windows.reserve(m_table.Count());
    for (HashItem<HWNDKEY, WinInfo*>* it = m_table.First(); it; it = m_table.Next(it))
        windows.push_back(*it->value);
    return windows;
}

void ClipHelper::AddWindowRegion(HRGN region, const WinInfo& info, HWND sessionWindow, HRGN const edges[4])
{
    HRGN part = CreateRectRgn(info.left, info.top, info.right, info.bottom);
    if (LocalWindowRef local = FindLocalWindowByRemote(info.remoteWindow)) {
        OccluderState state = {local->dummyWindow, sessionWindow, part, false, (info.exStyle & kExStyleTopmost) != 0,
                               this};
        EnumDesktopWindows(nullptr, &SubtractOccluder, reinterpret_cast<LPARAM>(&state));
        // The local taskbar stays visible: top, right, bottom, left.
        for (int i = 0; i < 4; ++i)
            CombineRgn(part, part, edges[i], RGN_DIFF);
    }
    CombineRgn(region, region, part, RGN_OR);
    DeleteObject(part);
}

void ClipHelper::Recompute(HWND window, void (*callback)())
{
    if (!m_clippingOn)
        return;
    m_lastRecompute = GetTickCount();
    HRGN region = CreateRectRgn(0, 0, 0, 0);

    // The parts of the screen outside the work area: top, right, bottom, left.
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    RECT work = {0, 0, cx, cy};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HRGN edges[4] = {CreateRectRgn(0, 0, cx, work.top), CreateRectRgn(work.right, 0, cx, cy),
                     CreateRectRgn(0, work.bottom, cx, cy), CreateRectRgn(0, 0, work.left, cy)};

    // The table is copied under the clip mutex; the desktop walks and the messages to the dummy
    // windows happen without any lock held.
    struct ShowState {
        LocalWindowRef window;
        uint32_t bits;
    };
    std::vector<ShowState> showStates;
    for (const WinInfo& info : Windows()) {
        if (!info.iconic)
            AddWindowRegion(region, info, window, edges);
        if (LocalWindowRef local = FindLocalWindowByRemote(info.remoteWindow)) {
            const uint32_t bits = local->UpdateShowState(info.iconic, info.visible);
            if (bits)
                showStates.push_back({local, bits});
        }
    }
    for (HRGN edge : edges)
        DeleteObject(edge);
    for (const ShowState& state : showStates)
        state.window->SendShowState(state.bits);
    Apply(window, region, callback);
}

void ClipHelper::Apply(HWND window, HRGN region, void (*callback)())
{
    RECT box;
    if (GetRgnBox(region, &box) != NULLREGION) {
        m_hidden = false;
        Schedule(window, Pending::Show, region);
        return;
    }
    bool allMinimized = true;
    for (const WinInfo& info : Windows()) {
        if (!info.iconic && FindLocalWindowByRemote(info.remoteWindow)) {
            m_hidden = false;
            allMinimized = false;
        }
    }
    if (m_hidden) {
        DeleteObject(region);
        return;
    }
    m_hidden = true;
    if (LocalWindowCount() > 0 && allMinimized) {
        VEK_LOG("[not attached] local main 0x%lx, active 0x%lx, foreground 0x%lx, focus 0x%lx\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetActiveWindow())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetForegroundWindow())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(GetFocus())));
        if (callback)
            callback();
    }
    // The empty region is not set on the window: it is hidden instead.
    DeleteObject(region);
    Schedule(window, Pending::Hide, nullptr);
}

void ClipHelper::Schedule(HWND window, Pending kind, HRGN region)
{
    if (!window) {
        if (region)
            DeleteObject(region);
        return;
    }
    {
        MutexLock lock(m_regionLock);
        if (kind == m_lastKind && (kind == Pending::Hide || (m_lastRegion && EqualRgn(region, m_lastRegion)))) {
            if (region)
                DeleteObject(region);
            return;
        }
        m_lastKind = kind;
        if (m_lastRegion) {
            DeleteObject(m_lastRegion);
            m_lastRegion = nullptr;
        }
        if (region) {
            m_lastRegion = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(m_lastRegion, region, nullptr, RGN_COPY);
        }
        if (m_pendingRegion)
            DeleteObject(m_pendingRegion);
        m_pending = kind;
        m_pendingRegion = region;
    }
    // Never a synchronous call of the session window from task thread 1 once the window's own
    // thread can take the work: that thread may be waiting for task thread 1 to stop.
    if (IsSessionWindowSubclassed() && PostMessageW(window, WM_PLUGIN_APPLY_CLIP, 0, 0))
        return;
    ApplyPending(window);
}

void ClipHelper::ApplyPending(HWND window)
{
    Pending kind;
    HRGN region;
    {
        MutexLock lock(m_regionLock);
        kind = m_pending;
        region = m_pendingRegion;
        m_pending = Pending::None;
        m_pendingRegion = nullptr;
        if (kind == Pending::Show) {
            // The helper's window region from here on, until the system takes it.
            if (m_region && !m_regionHandedOver)
                DeleteObject(m_region);
            m_region = region;
            m_regionHandedOver = true;
        }
    }
    // A result computed before VEKGotDisconnect must not show the window again.
    if (!m_clippingOn) {
        if (kind == Pending::Show && region) {
            MutexLock lock(m_regionLock);
            if (m_region == region)
                m_regionHandedOver = false; // deleted with the next replacement
            else
                DeleteObject(region);
        }
        return;
    }
    if (kind == Pending::Show) {
        ShowWindow(window, SW_SHOWNA);
        if (!SetWindowRgn(window, region, TRUE)) {
            MutexLock lock(m_regionLock);
            if (m_region == region)
                m_regionHandedOver = false;
            else
                DeleteObject(region);
        }
    } else if (kind == Pending::Hide) {
        ShowWindow(window, SW_HIDE);
    }
}

void ClipHelper::ForgetApplied()
{
    MutexLock lock(m_regionLock);
    m_lastKind = Pending::None;
    if (m_lastRegion) {
        DeleteObject(m_lastRegion);
        m_lastRegion = nullptr;
    }
    if (m_pendingRegion)
        DeleteObject(m_pendingRegion);
    m_pendingRegion = nullptr;
    m_pending = Pending::None;
}

void ClipHelper::StartPeriodicCheck()
{
    if (m_checkRunning.exchange(true))
        return;
    if (!CallbackTask::Post(&ClipCheckCallback, nullptr))
        m_checkRunning = false;
}

void DeactivateAll()
{
    SetFocus(nullptr);
    ActivateNextTop();
    VEK_LOG("DEACTIVATING ALL\n");
    DeactivateAllLocalWindows();
}

LONG ClipCheckCallback(void*)
{
    ClipHelper& helper = ClipHelper::Instance();
    if (!helper.IsClippingOn()) {
        helper.OnPeriodicCheckEnded();
        return Task::kDone;
    }
    if (GetTickCount() - helper.LastRecompute() > static_cast<DWORD>(LocalUpdateTime()))
        helper.Recompute(FindSessionWindow(), &DeactivateAll);
    return Task::kRunAgain;
}

int ClipAllExport()
{
    VEK_LOG("VEKClipAll\n");
    return ClipHelper::Instance().ClipAll(FindSessionWindow());
}

int ClipNoneExport()
{
    VEK_LOG("VEKClipNone\n");
    return ClipHelper::Instance().ClipNone(FindSessionWindow());
}

int GotDisconnectExport()
{
    VEK_LOG("VEKGotDisconnect\n");
    ClipHelper::Instance().Disable();
    return ClipHelper::Instance().ClipAll(FindSessionWindow());
}
