// The plug-in's record of one remote top-level window, paired with a dummy window in VekDwh that
// gives it a local taskbar button, and the table of these records.
//
// The record's fields are read and written whole by two threads (task thread 1 and the session
// window's thread) without the table mutex; the table itself is used under its mutex only.
#pragma once

#include <libcommon/Packet.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <windows.h>

class LocalWindow {
public:
    LocalWindow(uint32_t remoteWindow, int32_t id, std::wstring name);
    LocalWindow(const LocalWindow&) = delete;
    LocalWindow& operator=(const LocalWindow&) = delete;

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
    // within timeoutMs (the remote window then has no taskbar button).
    HWND WaitForDummyWindow(DWORD timeoutMs) const;
};

// The table, in insertion order, keyed by the remote window.
void AddLocalWindow(LocalWindow* window);
// Unlinks the record (the caller deletes it); false when it was not in the table.
bool RemoveLocalWindow(LocalWindow* window);
size_t LocalWindowCount();

// VEK_DW_NEW's answer: VekDwh returns only the low 16 bits of the id, so the record is the first
// one, in table order, still waiting for its answer whose id matches in those bits (ids run past
// 65535 in a long session). Stores the dummy window and copies the record's name. False when no
// record waits for that id.
bool AttachDummyWindow(uint16_t wireId, HWND dummyWindow, std::wstring* name);

// Packet handlers (task thread 1).
void OnWindowNewPacket(Packet& packet);
void OnWindowClosePacket(Packet& packet);
void OnWindowTitlePacket(Packet& packet);
void OnWindowIconPacket(Packet& packet);
// The shell's answer to PKT_DISCONNECT.
void OnDisconnectOk();
// Activates the taskbar button of the active local window (WM_PLUGIN_SET_TASKBAR).
void SetTaskbarWindow();
// WM_TIMER of the idle timer, on the session window's thread.
void OnIdleTimer(HWND sessionWindow);
