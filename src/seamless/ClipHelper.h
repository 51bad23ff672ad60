// The session window's region: the union of the remote windows' rectangles, less what local
// windows and the local taskbar should cover.
//
// Region ownership: the helper owns its window region until it hands it to SetWindowRgn; from then
// on the system owns it and the helper only forgets it.
#pragma once

#include <libcommon/Hash.h>
#include <libcommon/Mutex.h>
#include <libcommon/Packet.h>

#include <atomic>
#include <string>
#include <vector>
#include <windows.h>

// The per-user (else machine-wide) list of window classes that never hide remote windows.
constexpr const wchar_t kIgnoreClassesKey[] = L"Software\\Quillmoor\\VEK-RemoteApp\\IgnoreClasses";

class ClipHelper {
public:
    // One remote window's rectangle as the shell last reported it.
    struct WinInfo {
        uint32_t remoteWindow;
        LONG left, top, right, bottom;
        DWORD exStyle;
        bool iconic;
        bool visible;
    };

    // What one recomputation reads besides the table: the session window, the screen and work
    // area, each remote window's dummy window, and the part of the Z order that can cut remote
    // windows (from the top down to the lowest dummy window). Two equal inputs give the same
    // region, so a periodic check whose inputs did not change has nothing to do.
    struct ZItem {
        enum Kind : uint8_t { kSkipped, kOccluder, kTopmostOccluder, kDummy, kSession };
        HWND window;
        RECT rect; // occluders only
        Kind kind;
        bool operator==(const ZItem& other) const;
    };
    struct Inputs {
        HWND session = nullptr;
        RECT work = {};
        int cx = 0, cy = 0;
        uint64_t tableGeneration = 0;
        struct Local {
            bool exists;  // the remote window has a local window
            HWND dummy;   // its dummy window; null until VekDwh made it
            bool operator==(const Local& other) const { return exists == other.exists && dummy == other.dummy; }
        };
        std::vector<Local> locals; // one per remote window, in table order
        std::vector<ZItem> zorder;
        bool operator==(const Inputs& other) const;
    };

    // Nothing of the window shows / the whole window shows; SetWindowRgn's result.
    int ClipAll(HWND window);
    int ClipNone(HWND window);
    // Clipping off for the rest of the process: recomputations do nothing.
    void Disable() { m_clippingOn = false; }
    bool IsClippingOn() const { return m_clippingOn; }
    // The next periodic check recomputes.
    void ResetTick()
    {
        m_lastRecompute = 0;
        m_forceBuild = true;
    }
    DWORD LastRecompute() const { return m_lastRecompute; }

    bool IsIgnoreListLoaded();
    // Reads the list once per process: HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE. Each value of
    // type REG_DWORD with data 0 and a non-empty name names a class; the enumeration stops at the
    // first value whose data does not fit in 4 bytes.
    void LoadIgnoreClasses(const wchar_t* keyPath);
    bool IsIgnoredClass(const wchar_t* className);

    // PKT_WINDOW_CHANGED.
    void OnWindowChangedPacket(Packet& packet);
    // Rebuilds and applies the region; the callback runs when the last visible local window goes.
    // Task thread 1: the session window gets the result through WM_PLUGIN_APPLY_CLIP (directly
    // only while the window is not subclassed yet).
    void Recompute(HWND window, void (*callback)());
    // WM_PLUGIN_APPLY_CLIP, on the session window's thread: shows the window with the region
    // computed last, or hides it.
    void ApplyPending(HWND window);
    // The session window's region or visibility was changed by someone else: the next
    // recomputation applies its result even when it did not change.
    void ForgetApplied();

    // A snapshot of the remote-window table in its order (and the table's change count).
    std::vector<WinInfo> Windows(uint64_t* generation = nullptr);
    // The region of one set of inputs: each remote window's rectangle, for one with a local window
    // less the local windows above its dummy window and below the session window (one walk of the
    // Z order for all windows) and less the screen outside the work area.
    HRGN BuildRegion(const std::vector<WinInfo>& windows, const Inputs& inputs);
    // The inputs of the region built last (for diagnostics).
    Inputs LastInputs()
    {
        MutexLock lock(m_inputsLock);
        return m_lastInputs;
    }
    // Regions built since the process started (a periodic check with unchanged inputs builds none).
    unsigned long BuildCount() const { return m_builds; }
    // Posts the periodic check to task thread 1 unless it already runs there (every work-area
    // request, after each reconnection, asks for it).
    void StartPeriodicCheck();
    void OnPeriodicCheckEnded() { m_checkRunning = false; }

    ~ClipHelper();

private:
    friend class PluginSession; // the one helper of the process
    enum class Pending { None, Show, Hide };
    ClipHelper();
    // Region = region OR the window's rectangle, cut by occluding local windows and by the work
    // area when the remote window has a local window.
    // Reads the inputs: one enumeration of the top-level windows, and of those only the ones
    // between the session window and the lowest dummy window are asked for their state.
    Inputs GatherInputs(HWND sessionWindow, const std::vector<WinInfo>& windows, uint64_t generation);
    void Apply(HWND window, HRGN region, void (*callback)());
    // Hands the result to the session window's thread (takes the region).
    void Schedule(HWND window, Pending kind, HRGN region);
    // A new empty region becomes the window region, replacing the previous one (deleted unless
    // the system owns it); returns it, marked as handed over.
    HRGN ReplaceRegionForHandOver(bool empty);

    Mutex m_regionLock; // the window region, its ownership and the pending result
    HRGN m_region = nullptr;
    bool m_regionHandedOver = false;
    Pending m_pending = Pending::None;
    HRGN m_pendingRegion = nullptr;
    // What was scheduled last (a copy of the region), so that an unchanged result is not applied
    // again every 50 ms.
    Pending m_lastKind = Pending::None;
    HRGN m_lastRegion = nullptr;
    Mutex m_clipMutex; // the ignore list and the remote-window table
    Hash<HWNDKEY, WinInfo*> m_table;
    // ClipHelper::Apply hid the session window because the region was empty.
    bool m_hidden = false;
    std::atomic<bool> m_checkRunning{false};
    bool m_ignoreLoaded = false;
    std::vector<std::wstring> m_ignoreClasses;
    std::atomic<DWORD> m_lastRecompute{0};
    std::atomic<bool> m_clippingOn{true};
    uint64_t m_tableGeneration = 0; // under the clip mutex: changes of the table
    Mutex m_inputsLock;             // the inputs of the last region built
    Inputs m_lastInputs;
    bool m_haveLastInputs = false;
    // The next recomputation builds and applies even with unchanged inputs: someone else changed
    // the session window's region, or the next check was asked to recompute.
    std::atomic<bool> m_forceBuild{true};
    std::atomic<unsigned long> m_builds{0};
};

// SetFocus (null), activate the next local window, deactivate every local window.
void DeactivateAll();
// The periodic clip check on task thread 1 (a CallbackTask): the task result.
LONG ClipCheckCallback(void* unused);

// The bodies of the exports VEKClipAll, VEKClipNone and VEKGotDisconnect.
int ClipAllExport();
int ClipNoneExport();
int GotDisconnectExport();
