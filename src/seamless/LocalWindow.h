// The plug-in's record of one remote top-level window, paired with a dummy window in VekDwh that
// gives it a local taskbar button, and the table of these records.
//
// Records are reference-counted: PKT_WINDOW_CLOSE (task thread 1) may unlink a record while the
// session window's thread works with it, so every lookup hands out a reference (LocalWindowRef)
// and the record is freed with its last one. The record's single fields are read and written
// whole by both threads; the table itself is used under its mutex only, and no lock of the table
// is held while a message is sent.
#pragma once

#include <libcommon/Packet.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

// Titles are held in this many UTF-16 characters, the terminator and " (Remote)" included.
constexpr size_t kLocalWindowTitleChars = 260;
constexpr const wchar_t kRemoteTitleSuffix[] = L" (Remote)";
// How long a command to a dummy window (in VekDwh) may take before it is given up.
constexpr UINT kDummyWindowSendTimeoutMs = 2000;

class LocalWindow {
public:
    // One reference, the creator's.
    LocalWindow(uint32_t remoteWindow, int32_t id, std::wstring name);
    ~LocalWindow();
    LocalWindow(const LocalWindow&) = delete;
    LocalWindow& operator=(const LocalWindow&) = delete;

    void AddRef();
    void Release();

    // The VekDwh window; null until VEK_DW_NEW has answered.
    std::atomic<HWND> dummyWindow{nullptr};
    const uint32_t remoteWindow;
    std::atomic<bool> active{false};
    std::atomic<bool> minimized{false};
    // The AppUserModel ID: "VEKRemote_" + the module path of the remote window's process.
    const std::wstring name;
    // Identifies the dummy window towards VekDwh.
    const int32_t id;
    std::atomic<bool> visible{true};
    // VEK_DW_NEW has answered, possibly with a null window (VekDwh could not make one).
    std::atomic<bool> dummyAnswered{false};

    // The dummy window once VekDwh has answered; null when the answer was null or did not come
    // within timeoutMs (the remote window then has no taskbar button). Gives up early when task
    // thread 1 is being stopped: the answer comes through the session window's thread, which may
    // be the one waiting for the stop.
    HWND WaitForDummyWindow(DWORD timeoutMs) const;

    // "<text> (Remote)" on the dummy window (shortened to the title limit), then the active
    // window's taskbar button is activated again. Task thread 1.
    void SetTitle(const std::wstring& text);
    // Gives the dummy window the icons and takes them over; the ones they replace are destroyed
    // once the dummy window has the new ones. Task thread 1.
    void SetIcons(HICON smallIcon, HICON bigIcon);
    // The show-state bits for the remote window's iconic and visible states (0: no change) and
    // the fields updated; SendShowState sends non-zero bits to the dummy window.
    uint32_t UpdateShowState(bool iconic, bool visible);
    void SendShowState(uint32_t bits);
    void Activate();

    HICON SmallIcon() const { return m_smallIcon; }
    HICON BigIcon() const { return m_bigIcon; }

private:
    std::atomic<long> m_refs{1};
    std::atomic<HICON> m_smallIcon{nullptr};
    std::atomic<HICON> m_bigIcon{nullptr};
};

// A counted reference to a record.
class LocalWindowRef {
public:
    LocalWindowRef() = default;
    // Takes a further reference.
    explicit LocalWindowRef(LocalWindow* window) : m_window(window)
    {
        if (m_window)
            m_window->AddRef();
    }
    LocalWindowRef(const LocalWindowRef& other) : LocalWindowRef(other.m_window) {}
    LocalWindowRef(LocalWindowRef&& other) noexcept : m_window(other.m_window) { other.m_window = nullptr; }
    LocalWindowRef& operator=(LocalWindowRef other)
    {
        std::swap(m_window, other.m_window);
        return *this;
    }
    ~LocalWindowRef()
    {
        if (m_window)
            m_window->Release();
    }
    LocalWindow* Get() const { return m_window; }
    LocalWindow* operator->() const { return m_window; }
    explicit operator bool() const { return m_window != nullptr; }

private:
    LocalWindow* m_window = nullptr;
};

// The table, in insertion order, keyed by the remote window; it holds a reference of its own.
void AddLocalWindow(LocalWindow* window);
// Unlinks the record and drops the table's reference; false when it was not in the table.
bool RemoveLocalWindow(LocalWindow* window);
size_t LocalWindowCount();
// Each under the table mutex: the first record of the remote window / of the dummy window / of
// the id.
LocalWindowRef FindLocalWindowByRemote(uint32_t remoteWindow);
LocalWindowRef FindLocalWindowByLocal(HWND dummyWindow);
LocalWindowRef FindLocalWindowById(int32_t id);
// A snapshot of the table in its order.
std::vector<LocalWindowRef> AllLocalWindows();

// VEK_DW_NEW's answer: VekDwh returns only the low 16 bits of the id, so the record is the first
// one, in table order, still waiting for its answer whose id matches in those bits (ids run past
// 65535 in a long session). Stores the dummy window and copies the record's name. False when no
// record waits for that id.
bool AttachDummyWindow(uint16_t wireId, HWND dummyWindow, std::wstring* name);

// Test seam: the id from which the next new window's id is chosen.
void SetNextLocalWindowIdForTest(int32_t id);

// The small and big taskbar icons of a remote window from PKT_WINDOW_ICON's pixel arrays
// (16 x 16 and 32 x 32, colour and mask), scaled to the system's icon sizes with the remote badge
// in the top left corner. False (no icons) when GDI could not make them.
bool BuildTaskbarIcons(const uint8_t* smallColor, const uint8_t* smallMask, const uint8_t* bigColor,
                       const uint8_t* bigMask, HICON* smallIcon, HICON* bigIcon);

// "<text> (Remote)" within kLocalWindowTitleChars (terminator included); a surrogate pair is not
// split.
std::wstring RemoteTitle(const std::wstring& text);

// Packet handlers (task thread 1).
void OnWindowNewPacket(Packet& packet);
void OnWindowClosePacket(Packet& packet);
void OnWindowTitlePacket(Packet& packet);
void OnWindowIconPacket(Packet& packet);
// Clears the active flag of every local window.
void DeactivateAllLocalWindows();
// Activates the taskbar button of the active local window (WM_PLUGIN_SET_TASKBAR).
void SetTaskbarWindow();
