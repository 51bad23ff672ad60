#pragma once
// The tray object: what the tray window "Shell_TrayWnd" (ShellTray.h) does with the icon commands
// of the session's programs and with the system's news about top-level windows. One static
// instance; its window procedure runs on the task thread.
//
// Icon operations take the NOTIFYICONDATA in the sender's layout and its class and give 0 on
// success, otherwise an error code: 1 when the client's taskbar is gone, 23 when the client does
// not answer in time, the client's error code (or ERROR_GEN_FAILURE) when it refused.

#include "NotifyIconData.h"

#include <cstdint>
#include <windows.h>

class ShellTray {
public:
    virtual ~ShellTray() = default;

    virtual LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual uint32_t AddIcon(const NotifyIconDataView& data) = 0;        // NIM_ADD
    virtual uint32_t DeleteIcon(const NotifyIconDataView& data) = 0;     // NIM_DELETE
    virtual uint32_t ModifyIcon(const NotifyIconDataView& data) = 0;     // NIM_MODIFY
    virtual uint32_t SetIconVersion(const NotifyIconDataView& data) = 0; // NIM_SETVERSION
    virtual uint32_t SetIconFocus(const NotifyIconDataView& data) = 0;   // NIM_SETFOCUS
    // Shell_NotifyIconGetRect: the first request for an icon gives its width and height, the next
    // one its left and top, both from one client answer; each packed as two signed 16-bit values
    // (low word x or width). 0 when the client gives no answer.
    virtual uint32_t GetIconRect(const NotifyIconIdentifier& identifier) = 0;
    virtual void OnWindowCreated(HWND window) = 0;
    virtual int OnWindowDestroyed(HWND window) = 0;
    virtual void OnWindowActivated(HWND window) = 0;
    virtual void OnWindowUpdated(HWND window) = 0;
};

class VekWinShellTray : public ShellTray {
public:
    LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    uint32_t AddIcon(const NotifyIconDataView& data) override;
    uint32_t DeleteIcon(const NotifyIconDataView& data) override;
    uint32_t ModifyIcon(const NotifyIconDataView& data) override;
    uint32_t SetIconVersion(const NotifyIconDataView& data) override;
    uint32_t SetIconFocus(const NotifyIconDataView& data) override;
    uint32_t GetIconRect(const NotifyIconIdentifier& identifier) override;
    // HSHELL_WINDOWCREATED: announces the window (WindowReports.cpp).
    void OnWindowCreated(HWND window) override;
    // HSHELL_WINDOWDESTROYED, or UPDATE_DESTROYED after the window's last batch: reports the end of
    // an announced window (WindowReports.cpp). 1.
    int OnWindowDestroyed(HWND window) override;
    // HSHELL_WINDOWACTIVATED, HSHELL_RUDEAPPACTIVATED (Foreground.cpp).
    void OnWindowActivated(HWND window) override;
    // HSHELL_REDRAW: the title again (WindowReports.cpp).
    void OnWindowUpdated(HWND window) override;

private:
    uint32_t RunIconCommand(uint32_t packetCode, const NotifyIconDataView& data, const char* sendLog);
};

VekWinShellTray& TheShellTray();

// Result codes of the icon operations besides 0 and the client's codes.
constexpr uint32_t kTrayResultTaskbarGone = 1;
constexpr uint32_t kTrayResultTimedOut = 23;
// Checks of a wait: up to 100, 50 ms apart.
constexpr int kTrayWaitChecks = 100;
constexpr DWORD kTrayWaitStepMs = 50;

// Whether the client can show the icon as given; sets the adjustment bits of the data's class.
bool CheckClientCompatibility(uint32_t command, NotifyIconDataView* data);
// True when a module of the process contains one of the SysProcs names (case ignored).
bool IsSystemProcess(DWORD processId);
