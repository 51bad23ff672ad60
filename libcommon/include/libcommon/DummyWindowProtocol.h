// The registered message "VEKRDCDUMMYWINMSG" between the plug-in's session window (the
// controller) and VekDwh, the host of the dummy taskbar windows. Both ends use these definitions.
//
// Three directions, three wParam layouts:
// - window messages to the controller: wParam = (id AND 0xFFFF) << 16 | code;
// - thread messages to the host's main thread: wParam = code, lParam = id;
// - messages to a dummy window: wParam = code.
// Kept free of windows.h: WPARAM is an unsigned and LPARAM a signed pointer-sized integer.
#pragma once

#include <cstdint>

constexpr const wchar_t kDummyWindowMessageName[] = L"VEKRDCDUMMYWINMSG";

// The host's program file, found beside the client's program.
constexpr const wchar_t kDummyWindowHostProgram[] = L"VekDwh.exe";

enum DummyWindowCode : uint16_t {
    VEK_INIT = 0,          // host -> controller (SendMessageW), lParam = host's main thread id
    VEK_DW_NEW = 1,        // controller -> host thread: make a dummy window for the id;
                           // host -> controller (PostMessageW): lParam = the new window
    VEK_DW_DEL = 2,        // controller -> host thread: destroy the dummy window of the id
    VEK_PING = 3,          // host's watchdog -> controller (SendMessageW)
    VEK_INIT2 = 4,         // host -> controller (SendMessageW), lParam = host's process id
    VEK_DW_ACTIVE = 5,     // host -> controller: the dummy window became active
    VEK_DW_CLOSE = 6,      // host -> controller: the taskbar asked the dummy window to close
    VEK_DW_MENU = 7,       // host -> controller: lParam = screen point of the system-menu request
    VEK_DW_SYSCOMMAND = 8, // host -> controller: lParam kSysCommandMinimize / kSysCommandRestore;
                           // controller -> dummy window: lParam 0 restore, other minimize
    VEK_DW_TASKBAR = 9,    // host -> controller: a delayed show has completed
    VEK_DW_SHOWSTATE = 10, // controller -> dummy window (SendMessageW), lParam = show-state bits
};

// The controller's answers that the host checks.
constexpr intptr_t kHandshakeAnswer = 1;  // VEK_INIT, VEK_INIT2
constexpr intptr_t kPingAnswer = 54321;   // VEK_PING; anything else ends the host
constexpr uint32_t kPingIntervalMs = 1500;

// VEK_DW_SYSCOMMAND from the host.
constexpr intptr_t kSysCommandRestore = 0;
constexpr intptr_t kSysCommandMinimize = 1;

// VEK_DW_SHOWSTATE bits.
constexpr uint32_t kShowStateApplyMinimized = 1;    // apply bit 2
constexpr uint32_t kShowStateMinimized = 2;         // with bit 1: minimize; without: restore
constexpr uint32_t kShowStateVisibilityChanged = 4; // apply bit 8
constexpr uint32_t kShowStateVisible = 8;           // with bit 4: show; without: hide
constexpr uint32_t kShowStateDelayedBits = kShowStateVisibilityChanged | kShowStateVisible;

// wParam of a window message to the controller. Only the id's low 16 bits travel.
constexpr uintptr_t MakeControllerWParam(uint32_t id, uint16_t code)
{
    return (static_cast<uintptr_t>(id & 0xFFFFu) << 16) | code;
}
constexpr uint16_t ControllerCode(uintptr_t wParam) { return static_cast<uint16_t>(wParam & 0xFFFFu); }
constexpr uint16_t ControllerId(uintptr_t wParam) { return static_cast<uint16_t>((wParam >> 16) & 0xFFFFu); }

// The screen point of VEK_DW_MENU, packed as the taskbar packs it (x low word, y high word).
struct DummyMenuPoint {
    int32_t x;
    int32_t y;
};
constexpr intptr_t EncodeMenuPoint(int32_t x, int32_t y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}
// Each word is signed (as GET_X_LPARAM / GET_Y_LPARAM read it): a monitor left of or above the
// primary one has negative coordinates, which read as unsigned would land near 65535.
constexpr DummyMenuPoint DecodeMenuPoint(intptr_t lParam)
{
    return {static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF)),
            static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xFFFF))};
}
