#pragma once
// Subclassing a window found at run time, possibly from another thread of the process: the
// window procedure is replaced by InstanceSubclassProc, which hands every message to the
// registered instance of that window.
#include <atomic>
#include <windows.h>

class InstanceSubclass {
public:
    // The window to subclass; null when there is none (yet).
    virtual HWND findWindow() = 0;
    // Sees every message of the subclassed window; the base passes it on unchanged.
    virtual LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    bool subclass();
    bool unsubclass();
    bool isSubclassed() const { return m_window.load() != nullptr; }
    HWND window() const { return m_window.load(); }

protected:
    InstanceSubclass() = default;
    ~InstanceSubclass() = default; // instances live for the process; never deleted through here
    InstanceSubclass(const InstanceSubclass&) = delete;
    InstanceSubclass& operator=(const InstanceSubclass&) = delete;

    LRESULT callPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::atomic<HWND> m_window{nullptr};
    std::atomic<WNDPROC> m_previous{nullptr};
    std::atomic<WNDPROC> m_subclassProc{nullptr};
};

LRESULT CALLBACK InstanceSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
