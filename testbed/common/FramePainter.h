#pragma once
// Paints one session display frame (as the stand-in server sends it: 32-bit BGRX pixels, rows top
// to bottom) 1:1 from a window's top-left corner; what the frame does not cover is painted black.
// Shared by the session host and the stand-in control.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace testbed {

void PaintFrame(HDC dc, const RECT& client, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);

}  // namespace testbed
