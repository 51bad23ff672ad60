// Scaling of packed 24-bit icon pixels between icon sizes.
#pragma once

#include <cstdint>

// Nearest-neighbour scaling of tightly packed 24-bit pixels (3 bytes each, rows without gaps):
// target pixel (x, y) is source pixel (x * sourceWidth / targetWidth,
// y * sourceHeight / targetHeight). Returns a new array (delete[]) of
// targetWidth * targetHeight * 3 bytes, or null when the source is null or a size is not positive.
uint8_t *ScaleRgbImage(const uint8_t *source, int sourceWidth, int sourceHeight, int targetWidth,
                       int targetHeight);
