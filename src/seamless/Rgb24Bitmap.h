// A 24-bit DIB section filled from a packed pixel array, the form in which the session sends icon
// pixels (three bytes a pixel, rows without padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <windows.h>

// Which row of the array is the picture's top: the window-icon arrays the plug-in builds itself
// start at the top, the tray and PKT_WINDOW_ICON arrays start at the bottom as a DIB lays them out.
enum class RowOrder { TopFirst, BottomFirst };

// Null when GDI fails. A DIB's rows are DWORD-aligned, so each packed row is copied into its
// padded place.
inline HBITMAP CreateRgb24Bitmap(const uint8_t* pixels, int width, int height, RowOrder order)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down (the array's first row is the top one); a
    // positive height makes it bottom-up.
    info.bmiHeader.biHeight = order == RowOrder::TopFirst ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return nullptr;
    }
    const size_t row = static_cast<size_t>(width) * 3;
    const size_t stride = (row + 3) & ~static_cast<size_t>(3);
    for (int y = 0; y < height; ++y)
        memcpy(static_cast<uint8_t*>(bits) + y * stride, pixels + y * row, row);
    // The section is handed to CreateIconIndirect next: pending GDI work on it must be done.
    GdiFlush();
    return bitmap;
}
