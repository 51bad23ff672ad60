// Wine's explorer managing a desktop named "shell" with a taskbar ("explorer /desktop=shell"):
// its buttons are child windows of "Shell_TrayWnd", each with the window it stands for as its
// control id. Started once for the whole test program (a process that has used a virtual desktop
// cannot make windows on another once that desktop is gone), ended after the last test.
#pragma once

#include "HostProcess.h"

#include <windows.h>

#include <functional>
#include <thread>

constexpr wchar_t kShellDesktopName[] = L"shell";

class ShellDesktop {
public:
    // Null until the environment has started the desktop (and when it failed to).
    static ShellDesktop* Instance();

    HWND Tray() const { return m_tray; }

    // Runs the body on a new thread of the shell desktop, where visibility and the foreground
    // window are what a program on that desktop sees (from another desktop every window reads as
    // hidden).
    void RunOnDesktop(const std::function<void()>& body);

    // The taskbar's button for the window; null when it has none.
    HWND ButtonOf(HWND window) const;
    bool ShowsButtonOf(HWND window) const;
    // Visible buttons that stand for windows of the process.
    int VisibleButtonsOf(DWORD processId) const;

    ShellDesktop();
    ~ShellDesktop();
    ShellDesktop(const ShellDesktop&) = delete;
    ShellDesktop& operator=(const ShellDesktop&) = delete;

private:
    // Keeps a thread of this program on the desktop from start to end (see ShellDesktop.cpp).
    void KeepInUse();

    ChildProcess m_explorer;
    HDESK m_desktop = nullptr;
    HWND m_tray = nullptr;
    HANDLE m_release = nullptr;
    std::thread m_user;
};
