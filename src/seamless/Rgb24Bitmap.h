// A 24-bit DIB section filled from a packed pixel array, the form in which the session sends icon
// pixels (three bytes a pixel, rows without padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <windows.h>

// Null when GDI fails. The array's first row is the picture's top one, as the session sends
// icons. A DIB's rows are DWORD-aligned, so each packed row is copied into its padded place.
inline HBITMAP CreateRgb24Bitmap(const uint8_t* pixels, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, like the array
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
