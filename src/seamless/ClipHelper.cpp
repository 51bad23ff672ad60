#include "ClipHelper.h"

#include "ActivationState.h"
#include "CallbackTask.h"
#include "LocalWindow.h"
#include "PluginSession.h"
#include "SessionWindow.h"

#include <libcommon/DebugLog.h>
#include <libcommon/DebugLogWanted.h>
#include <libcommon/Task.h>
#include <libcommon/WindowPackets.h>

#include <unordered_map>
#include <unordered_set>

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

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameInfo(const ClipHelper::WinInfo& a, const ClipHelper::WinInfo& b)
{
    return a.remoteWindow == b.remoteWindow && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom && a.exStyle == b.exStyle && a.iconic == b.iconic && a.visible == b.visible;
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
    m_forceBuild = true;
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
            if (!SameInfo(*item->value, info)) {
                *item->value = info;
                ++m_tableGeneration;
            }
        }
        if (!DebugLogWanted())
            break;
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
            ++m_tableGeneration;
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
        ++m_tableGeneration;
        break;
    }
    default:
        break;
    }
}

std::vector<ClipHelper::WinInfo> ClipHelper::Windows(uint64_t* generation)
{
    MutexLock lock(m_clipMutex);
    if (generation)
        *generation = m_tableGeneration;
    std::vector<WinInfo> windows;
    windows.reserve(m_table.Count());
    for (HashItem<HWNDKEY, WinInfo*>* it = m_table.First(); it; it = m_table.Next(it))
        windows.push_back(*it->value);
    return windows;
}

bool ClipHelper::ZItem::operator==(const ZItem& other) const
{
    return window == other.window && kind == other.kind && SameRect(rect, other.rect);
}

bool ClipHelper::Inputs::operator==(const Inputs& other) const
{
    return session == other.session && SameRect(work, other.work) && cx == other.cx && cy == other.cy &&
           tableGeneration == other.tableGeneration && locals == other.locals && zorder == other.zorder;
}

ClipHelper::Inputs ClipHelper::GatherInputs(HWND sessionWindow, const std::vector<WinInfo>& windows,
                                            uint64_t generation)
{
    Inputs inputs;
    inputs.session = sessionWindow;
    inputs.tableGeneration = generation;
    inputs.cx = GetSystemMetrics(SM_CXSCREEN);
    inputs.cy = GetSystemMetrics(SM_CYSCREEN);
    inputs.work = {0, 0, inputs.cx, inputs.cy};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &inputs.work, 0);

    // The dummy windows of every local window are known by handle: they mark where each remote
    // window's cover ends and are never occluders themselves.
    std::unordered_set<HWND> allDummies;
    for (const LocalWindowRef& local : AllLocalWindows()) {
        if (HWND dummy = local->dummyWindow)
            allDummies.insert(dummy);
    }
    // The dummy windows the walk must reach: those of the shown remote windows with a local
    // window. One without a dummy window yet is cut by every local window below the session
    // window, so the walk then goes to the end.
    std::unordered_set<HWND> wanted;
    bool walkToEnd = false;
    bool anyTopmost = false;
    for (const WinInfo& info : windows) {
        LocalWindowRef local = FindLocalWindowByRemote(info.remoteWindow);
        HWND dummy = local ? local->dummyWindow.load() : nullptr;
        inputs.locals.push_back({static_cast<bool>(local), dummy});
        if (!local || info.iconic)
            continue;
        if (info.exStyle & kExStyleTopmost)
            anyTopmost = true;
        if (dummy)
            wanted.insert(dummy);
        else
            walkToEnd = true;
    }
    if (wanted.empty() && !walkToEnd)
        return inputs; // nothing is cut by local windows: the Z order does not matter

    std::vector<std::wstring> ignored;
    {
        MutexLock lock(m_clipMutex);
        ignored = m_ignoreClasses;
    }
    std::vector<HWND> all;
    all.reserve(256);
    EnumDesktopWindows(nullptr, &CollectWindow, reinterpret_cast<LPARAM>(&all));
    bool afterSession = false;
    size_t reached = 0;
    for (HWND window : all) {
        if (allDummies.count(window)) {
            inputs.zorder.push_back({window, RECT{}, ZItem::kDummy});
            if (wanted.count(window) && ++reached == wanted.size() && !walkToEnd)
                break;
            continue;
        }
        if (window == sessionWindow) {
            afterSession = true;
            inputs.zorder.push_back({window, RECT{}, ZItem::kSession});
            continue;
        }
        // Above the session window nothing covers a remote window.
        if (!afterSession)
            continue;
        ZItem item = {window, RECT{}, ZItem::kSkipped};
        // A top-level window is visible by its own WS_VISIBLE bit: one call instead of
        // IsWindowVisible's two (a wineserver round trip each under Wine).
        if (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) {
            bool skip = false;
            if (!ignored.empty()) {
                wchar_t name[kClassNameChars] = {};
                GetClassNameW(window, name, kClassNameChars);
                for (const std::wstring& ignoredClass : ignored)
                    skip = skip || ignoredClass == name;
            }
            if (!skip && GetWindowRect(window, &item.rect)) {
                const bool topmost = anyTopmost && (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
                item.kind = topmost ? ZItem::kTopmostOccluder : ZItem::kOccluder;
            } else {
                item.rect = RECT{};
            }
        }
        inputs.zorder.push_back(item);
    }
    return inputs;
}

HRGN ClipHelper::BuildRegion(const std::vector<WinInfo>& windows, const Inputs& inputs)
{
    ++m_builds;
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // The parts of the screen outside the work area.
    const int cx = inputs.cx, cy = inputs.cy;
    const RECT& work = inputs.work;
    HRGN outside = CreateRectRgn(0, 0, cx, work.top);
    const RECT edges[3] = {{work.right, 0, cx, cy}, {0, work.bottom, cx, cy}, {0, 0, work.left, cy}};
    for (const RECT& edge : edges) {
        HRGN part = CreateRectRgnIndirect(&edge);
        CombineRgn(outside, outside, part, RGN_OR);
        DeleteObject(part);
    }

    // Remote windows by their dummy window. One without a local window (a menu, a tool tip) is
    // added whole; one whose dummy window the walk never met is added after the walk.
    std::unordered_map<HWND, std::vector<size_t>> byDummy;
    std::vector<size_t> unmatched;
    for (size_t i = 0; i < windows.size(); ++i) {
        const WinInfo& info = windows[i];
        if (info.iconic)
            continue;
        const HWND dummy = inputs.locals[i].dummy;
        if (!inputs.locals[i].exists) {
            HRGN part = CreateRectRgn(info.left, info.top, info.right, info.bottom);
            CombineRgn(region, region, part, RGN_OR);
            DeleteObject(part);
        } else if (dummy) {
            byDummy[dummy].push_back(i);
        } else {
            unmatched.push_back(i);
        }
    }

    // One walk from the top: each remote window is cut by the occluders met between the session
    // window and its dummy window (only by topmost ones when it is topmost itself).
    HRGN cover = CreateRectRgn(0, 0, 0, 0);
    HRGN topmostCover = CreateRectRgn(0, 0, 0, 0);
    bool afterSession = false;
    auto addCut = [&](size_t index, bool cut) {
        const WinInfo& info = windows[index];
        HRGN part = CreateRectRgn(info.left, info.top, info.right, info.bottom);
        if (cut)
            CombineRgn(part, part, (info.exStyle & kExStyleTopmost) ? topmostCover : cover, RGN_DIFF);
        // The local taskbar stays visible.
        CombineRgn(part, part, outside, RGN_DIFF);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    };
    for (const ZItem& item : inputs.zorder) {
        switch (item.kind) {
        case ZItem::kSession:
            afterSession = true;
            break;
        case ZItem::kDummy: {
            auto found = byDummy.find(item.window);
            if (found == byDummy.end())
                break;
            for (size_t index : found->second)
                addCut(index, afterSession);
            byDummy.erase(found);
            break;
        }
        case ZItem::kOccluder:
        case ZItem::kTopmostOccluder: {
            HRGN part = CreateRectRgnIndirect(&item.rect);
            CombineRgn(cover, cover, part, RGN_OR);
            if (item.kind == ZItem::kTopmostOccluder)
                CombineRgn(topmostCover, topmostCover, part, RGN_OR);
            DeleteObject(part);
            break;
        }
        case ZItem::kSkipped:
            break;
        }
    }
    // Dummy windows the walk did not meet: covered by everything below the session window.
    for (auto& rest : byDummy)
        unmatched.insert(unmatched.end(), rest.second.begin(), rest.second.end());
    for (size_t index : unmatched)
        addCut(index, afterSession);
    DeleteObject(cover);
    DeleteObject(topmostCover);
    DeleteObject(outside);
    return region;
}

void ClipHelper::Recompute(HWND window, void (*callback)())
{
    if (!m_clippingOn)
        return;
    m_lastRecompute = GetTickCount();
    uint64_t generation = 0;
    const std::vector<WinInfo> windows = Windows(&generation);
    Inputs inputs = GatherInputs(window, windows, generation);

    // The show states follow the table on every recomputation; messages to the dummy windows are
    // sent without any lock held.
    struct ShowState {
        LocalWindowRef window;
        uint32_t bits;
    };
    std::vector<ShowState> showStates;
    for (const WinInfo& info : windows) {
        if (LocalWindowRef local = FindLocalWindowByRemote(info.remoteWindow)) {
            const uint32_t bits = local->UpdateShowState(info.iconic, info.visible);
            if (bits)
                showStates.push_back({local, bits});
        }
    }
    bool unchanged;
    {
        MutexLock lock(m_inputsLock);
        unchanged = !m_forceBuild.exchange(false) && m_haveLastInputs && inputs == m_lastInputs;
    }
    HRGN region = unchanged ? nullptr : BuildRegion(windows, inputs);
    for (const ShowState& state : showStates)
        state.window->SendShowState(state.bits);
    if (unchanged)
        return; // the same region as last time: already applied (or hidden)
    {
        MutexLock lock(m_inputsLock);
        m_lastInputs = std::move(inputs);
        m_haveLastInputs = true;
    }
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
    m_forceBuild = true;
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
    ClipHelper& helper = PluginSession::Get().Clip();
    if (!helper.IsClippingOn()) {
        helper.OnPeriodicCheckEnded();
        return Task::kDone;
    }
    if (GetTickCount() - helper.LastRecompute() > static_cast<DWORD>(PluginSession::Get().Values().LocalUpdateTime()))
        helper.Recompute(FindSessionWindow(), &DeactivateAll);
    return Task::kRunAgain;
}

int ClipAllExport()
{
    VEK_LOG("VEKClipAll\n");
    return PluginSession::Get().Clip().ClipAll(FindSessionWindow());
}

int ClipNoneExport()
{
    VEK_LOG("VEKClipNone\n");
    return PluginSession::Get().Clip().ClipNone(FindSessionWindow());
}

int GotDisconnectExport()
{
    VEK_LOG("VEKGotDisconnect\n");
    PluginSession::Get().Clip().Disable();
    return PluginSession::Get().Clip().ClipAll(FindSessionWindow());
}
