// The plug-in's calls into the local taskbar: the notification area (Shell_NotifyIconW,
// Shell_NotifyIconGetRect) and the taskbar-button list (ITaskbarList2). The product uses the real
// shell through the default implementation; tests install their own to record the calls and to
// give the failures (time-outs, a dead taskbar) that the machine under test cannot produce.
#pragma once

#include <functional>
#include <windows.h>
#include <shellapi.h>

class TaskbarSeam {
public:
    virtual ~TaskbarSeam() = default;
    // Shell_NotifyIconW; a failure leaves its reason in GetLastError.
    virtual BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) = 0;
    // Shell_NotifyIconGetRect; E_FAIL when the shell lacks it.
    virtual HRESULT NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* rect) = 0;
    // ITaskbarList::ActivateTab on a taskbar list that was created, asked for ITaskbarList2 and
    // initialised (HrInit) on the calling thread; afterInit runs between HrInit and ActivateTab.
    // The failure of any step is returned and ActivateTab is not called.
    virtual HRESULT ActivateTab(HWND window, const std::function<void()>& afterInit) = 0;
};

// The seam in use (the real shell unless a test installed another).
TaskbarSeam& CurrentTaskbarSeam();
// Installs a seam (null: the real shell again); returns the previous one. Not for use while the
// plug-in runs calls on other threads.
TaskbarSeam* SetTaskbarSeam(TaskbarSeam* seam);
