/*
 * Scales a packed 3-bytes-per-pixel image by nearest neighbour into a new array that the caller
 * must delete[]; null or non-positive sizes give null.
 */
#include <libcommon/ImageScale.h>

uint8_t *ScaleRgbImage(const uint8_t *source, int sourceWidth, int sourceHeight, int targetWidth,
                       int targetHeight)
{
    // A zero-sized source has no pixel (0, 0) to take: refuse rather than read before the array.
    if (!source || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return nullptr;
    uint8_t *target = new uint8_t[static_cast<size_t>(targetWidth) * targetHeight * 3];
    uint8_t *out = target;
    for (int y = 0; y < targetHeight; ++y) {
        // Row index rounds down and uses 64-bit arithmetic against overflow; e.g. 100 source rows
        // to 40 gives target row 39 from source row 97.
        const int64_t sy = static_cast<int64_t>(y) * sourceHeight / targetHeight;
        // Rows are taken as tightly packed, with no padding between them.
        const uint8_t *row = source + static_cast<size_t>(sy) * sourceWidth * 3;
        for (int x = 0; x < targetWidth; ++x) {
            const int64_t sx = static_cast<int64_t>(x) * sourceWidth / targetWidth;
            const uint8_t *pixel = row + sx * 3;
            *out++ = pixel[0];
            *out++ = pixel[1];
            *out++ = pixel[2];
        }
    }
    return target;
}
