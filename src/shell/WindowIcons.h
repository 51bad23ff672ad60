#pragma once
// Icons as the client receives them: packed 24-bit pixel arrays (rows from the top down, blue,
// green, red, no row padding) of the colour image and of the AND mask, scaled to 16 x 16 or
// 32 x 32 by nearest neighbour.
//
// Where the icons come from (SendWindowIcon): the window's own (WM_GETICON, then its class), then
// the icons of the program's file (ExtractIconExW), then the shell's own icon "IDI_ICONSHELL".
// Icon handles of other processes are not usable everywhere (Wine gives them out but GetIconInfo
// fails on them), so an icon that cannot be read counts as missing and the program file's icon
// takes its place.

#include <libcommon/WindowPackets.h>

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

// The pixels of the bitmap as a packed 24-bit array, read through a 24-bit device-independent
// copy. The bitmap is deleted, also on failure. False when it cannot be read.
bool BitmapToRgb24(HBITMAP bitmap, std::vector<uint8_t>* pixels, int* width, int* height);

// The colour and mask images of the icon scaled to size x size (3 * size * size bytes each).
// False when the icon is null or cannot be read.
bool IconToPixels(HICON icon, int size, uint8_t* color, uint8_t* mask);

// The tray's form: 16 x 16; byteCount becomes 768 on success. Logs "called with 0-icon" for a null
// icon.
bool IconTo16x16(HICON icon, uint32_t* byteCount, SmallIconPixels* color, SmallIconPixels* mask);

// True when GetIconInfo can read the icon in this process.
bool IsReadableIcon(HICON icon);

// The shell's own icon in the given size ("IDI_ICONSHELL" of the program; the system's
// application icon when the program has none). Shared: never destroyed.
HICON ShellOwnIcon(int size);

// Milliseconds a WM_GETICON may take before the window counts as not answering.
constexpr UINT kIconQueryTimeoutMs = 1000;

// The window's PKT_WINDOW_ICON (window word included). modulePath: the window's program, or empty.
// False when no icon at all could be read.
bool ReadWindowIcon(HWND window, const std::wstring& modulePath, WindowIcon* icon);
