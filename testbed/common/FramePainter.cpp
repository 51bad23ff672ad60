/*
 * Copies one top-down 32-bit frame unscaled to the device context at the origin, then paints black
 * the strips of the client area to its right and below it.
 */
#include "FramePainter.h"

namespace testbed {

void PaintFrame(HDC dc, const RECT& client, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the bitmap top-down, which matches the row order the frame arrives
    // in.
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    RECT right = {static_cast<LONG>(width), 0, client.right, client.bottom};
    RECT below = {0, static_cast<LONG>(height), client.right, client.bottom};
    FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FillRect(dc, &below, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

}  // namespace testbed
