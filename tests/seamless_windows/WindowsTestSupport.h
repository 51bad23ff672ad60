// What the local-window tests need beside the plug-in harness: a session window whose answers to
// the plug-in's quit questions are scripted, region and dummy-window probes, the live GDI objects
// of this process, and a watchdog for the stress runs.
#pragma once

#include "PluginHarness.h"

#include <IconPixels.h>
#include <RegistryValues.h>

#include <libcommon/WindowPackets.h>

#include <initializer_list>
#include <string>
#include <vector>
#include <windows.h>

// The client's session window: a visible full-screen top-level "TscShellContainerClass" window of
// the calling thread at (0, 0), so that its window coordinates are screen coordinates. Records the
// plug-in's "VEKAPP..." messages and answers them from the script. One at a time.
class ScriptedSessionWindow {
public:
    struct Call {
        std::wstring name;
        WPARAM wParam;
        LPARAM lParam;
        DWORD tick;
    };

    ScriptedSessionWindow();
    ~ScriptedSessionWindow();
    HWND Handle() const { return m_window; }

    // Answers of "VEKAPPQUITOK" in turn; once used up, 3 (stay).
    void ScriptQuitOk(std::vector<LRESULT> answers);
    // Answer of a message other than "VEKAPPQUITOK" (default 0; "VEKAPPQUIT" 1: never 0 here, which
    // would end the test process).
    void SetAnswer(const wchar_t* name, LRESULT answer);
    std::vector<Call> Calls();
    int Count(const wchar_t* name);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_window;
};

// Packets of the session shell.
Bytes WindowNewPacket(uint32_t window, const std::string& modulePath, uint32_t known = 0);
Bytes WindowTitlePacket(uint32_t window, const std::string& title);
// Colour arrays filled with (blue, green, red); masks black (opaque).
Bytes WindowIconPacket(uint32_t window, uint8_t blue, uint8_t green, uint8_t red);
Bytes WindowChangedPacket(uint32_t window, const RECT& rect, uint32_t state, bool iconic = false, bool visible = true,
                          uint32_t exStyle = 0);
Bytes WindowClosePacket(uint32_t window);

// The union of the rectangles (a new region).
HRGN RegionOf(std::initializer_list<RECT> rects);
// True when the window is visible and its window region equals the expected one.
bool ShowsExactly(HWND window, HRGN expected);
// The window's region as text, for failure messages ("hidden", "no region", rectangles).
std::string DescribeWindowRegion(HWND window);

// VekDwh's dummy taskbar windows ("VEKWINDummyTaskbarWindow") on this desktop.
std::vector<HWND> DummyWindows();
std::wstring WindowText(HWND window);
// The dummy window with that title, or null.
HWND DummyTitled(const std::wstring& title);


// Live GDI objects of this process, counted in the process's GDI handle table (GetGuiResources is
// a stub under Wine). -1 when the table cannot be found.
long LiveGdiObjects();

// Ends the process (exit code 3, after a message) when not disarmed within the time: a hang in a
// stress run fails fast with its name instead of running into the CTest time-out.
class Watchdog {
public:
    Watchdog(const char* what, DWORD ms);
    ~Watchdog();

private:
    static DWORD WINAPI Run(LPVOID self);
    const char* m_what;
    DWORD m_ms;
    HANDLE m_disarm;
    HANDLE m_thread;
};

// The per-user registry values of the plug-in.
bool SetIgnoreClass(const wchar_t* className, DWORD data);
