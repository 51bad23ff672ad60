// The session window's region: the union of the remote windows' rectangles, less what local
// windows and the local taskbar should cover.
//
// Region ownership: the helper owns its window region until it hands it to SetWindowRgn; from then
// on the system owns it and the helper only forgets it.
#pragma once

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
    static ClipHelper& Instance();

    // Nothing of the window shows / the whole window shows; SetWindowRgn's result.
    int ClipAll(HWND window);
    int ClipNone(HWND window);
    // Clipping off for the rest of the process: recomputations do nothing.
    void Disable() { m_clippingOn = false; }
    bool IsClippingOn() const { return m_clippingOn; }
    // The next periodic check recomputes.
    void ResetTick() { m_lastRecompute = 0; }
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
    void Recompute(HWND window, void (*callback)());

private:
    ClipHelper() = default;
    // A new empty region becomes the window region, replacing the previous one (deleted unless
    // the system owns it); returns it, marked as handed over.
    HRGN ReplaceRegionForHandOver(bool empty);

    Mutex m_regionLock; // the window region and its ownership
    HRGN m_region = nullptr;
    bool m_regionHandedOver = false;
    Mutex m_clipMutex; // the ignore list (and the remote-window table)
    bool m_ignoreLoaded = false;
    std::vector<std::wstring> m_ignoreClasses;
    std::atomic<DWORD> m_lastRecompute{0};
    std::atomic<bool> m_clippingOn{true};
};

// SetFocus (null), activate the next local window, deactivate every local window.
void DeactivateAll();
// The periodic clip check on task thread 1 (a CallbackTask): the task result.
LONG ClipCheckCallback(void* unused);

// The bodies of the exports VEKClipAll, VEKClipNone and VEKGotDisconnect.
int ClipAllExport();
int ClipNoneExport();
int GotDisconnectExport();
