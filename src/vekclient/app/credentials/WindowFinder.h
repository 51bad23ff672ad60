#pragma once
// Finding a window by its process, parent, class, exact title and style bits.
#include <windows.h>

// The matchIndex-th window (0 and 1 both mean the first), in enumeration order, that passes every
// given test: top-level windows (EnumWindows) or, with a parent, its child windows
// (EnumChildWindows). processId 0, className or title null and styleMask 0 test nothing; the
// title and class compare exactly, case included; every bit of styleMask must be set.
HWND findWindow(DWORD processId, HWND parent, const wchar_t* className, const wchar_t* title,
                LONG styleMask, int matchIndex);
