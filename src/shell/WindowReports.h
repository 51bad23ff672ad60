#pragma once
// Window announcements to the client: PKT_WINDOW_NEW (the window and its program's path),
// PKT_WINDOW_TITLE, PKT_WINDOW_ICON and PKT_WINDOW_CLOSE, for the windows in CapturedWindows.
//
// Reading what an announcement carries asks the window's program for its icons (WM_GETICON), which
// waits on that program; it is done before any lock is taken and with a time-out, so that a hung
// program delays only its own announcement and never holds up the other thread.

#include <libcommon/WindowPackets.h>

#include <cstdint>
#include <string>
#include <windows.h>

// What the client is told when a window is announced.
struct WindowAnnouncement {
    HWND window = nullptr;
    bool hasPath = false; // false: the process could not be read; no PKT_WINDOW_NEW
    std::string modulePath; // ANSI
    std::string title;
    bool hasIcon = false;
    WindowIcon icon;
};

// Reads the announcement of the window; takes no lock.
WindowAnnouncement ReadWindowAnnouncement(HWND window);
// PKT_WINDOW_NEW (when the path is known) with the known flag, PKT_WINDOW_TITLE and
// PKT_WINDOW_ICON (when an icon was read). Nothing without a connection.
void SendWindowAnnouncement(const WindowAnnouncement& announcement, uint32_t known);

// The full path of the first module of the process (ANSI), or empty when the process cannot be
// opened or enumerated. Any thread.
std::string GetProcessEXEName(DWORD processId);
// The window text as the client shows it: ANSI, at most 1023 bytes.
std::string ReadWindowTitle(HWND window);

void SendWindowTitle(HWND window);
void SendWindowClose(HWND window);

// Run by the client's hello reply on the read thread: announces every captured window again
// (known flag 1) and, unless this hello follows a reconnection, captures and announces every
// visible top-level window not captured yet (known flag 0), background windows excepted.
void ReportAllWindows();
