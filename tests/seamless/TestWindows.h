#pragma once
// Windows of the plug-in's tests: plain local windows of the test's thread, and the record a
// PKT_WINDOW_CHANGED packet carries for a remote window.
#include <libcommon/WindowPackets.h>

#include <cstdint>
#include <windows.h>

// The record of a remote window at rect (screen coordinates of the session).
inline WindowChanged WindowChangedValue(uint32_t window, const RECT& rect, uint32_t state, bool iconic = false,
                                        bool visible = true, uint32_t exStyle = 0)
{
    WindowChanged value;
    value.window = window;
    value.left = rect.left;
    value.top = rect.top;
    value.right = rect.right;
    value.bottom = rect.bottom;
    value.exStyle = exStyle;
    value.state = state;
    value.iconic = iconic ? 1 : 0;
    value.visible = visible ? 1 : 0;
    return value;
}

// A popup window of the calling thread at rect that never takes the activation, of the class
// className (registered with DefWindowProcW on first use).
inline HWND MakePlainWindow(const wchar_t* className, const RECT& rect, DWORD exStyle = 0, bool visible = true)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(exStyle | WS_EX_NOACTIVATE, className, L"", WS_POPUP | (visible ? WS_VISIBLE : 0),
                           rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}
