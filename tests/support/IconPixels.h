// An icon's colour pixels as the eye sees them: rows from the top down, 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <vector>
#include <windows.h>

// Empty when the icon is not valid.
inline std::vector<uint32_t> IconPixelsFromTop(HICON icon, int* width = nullptr, int* height = nullptr)
{
    std::vector<uint32_t> pixels;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return pixels;
    BITMAP bitmap = {};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap)) {
        BITMAPINFO header = {};
        header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        header.bmiHeader.biWidth = bitmap.bmWidth;
        header.bmiHeader.biHeight = -bitmap.bmHeight; // top row first
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        pixels.assign(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight, 0);
        HDC dc = GetDC(nullptr);
        if (GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &header, DIB_RGB_COLORS) != bitmap.bmHeight)
            pixels.clear();
        ReleaseDC(nullptr, dc);
        for (uint32_t& pixel : pixels)
            pixel &= 0x00FFFFFF;
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (width)
        *width = pixels.empty() ? 0 : bitmap.bmWidth;
    if (height)
        *height = pixels.empty() ? 0 : bitmap.bmHeight;
    return pixels;
}

// The pixel (x, y); 0xFFFFFFFF when the icon is not valid or the point lies outside it.
inline uint32_t IconPixel(HICON icon, int x, int y)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = IconPixelsFromTop(icon, &width, &height);
    if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height)
        return 0xFFFFFFFF;
    return pixels[static_cast<size_t>(y) * width + x];
}
