// Small window helpers of the plug-in.
#pragma once

#include <windows.h>

// The child of parent that follows after in EnumChildWindows order, or the first child when after
// is null; null when there is none.
HWND GetNextChildWindow(HWND after, HWND parent);

// Sets the window's AppUserModel ID (null clears it), so that the taskbar groups the window's
// button by it. A shell without SHGetPropertyStoreForWindow leaves it unset.
void SetWindowAppUserModelID(const wchar_t* id, HWND window);
