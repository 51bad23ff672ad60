#include "app/util/IconConversion.h"

#include <cstring>
#include <vector>

namespace {

BITMAPINFO topDown32(int width, int height) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height; // top-down rows, like QImage
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// The bitmap's pixels as 32-bit BGRA rows (a monochrome bitmap gives black or white pixels).
bool readPixels(HDC dc, HBITMAP bitmap, int width, int height, std::vector<quint32>& pixels) {
    BITMAPINFO bi = topDown32(width, height);
    pixels.assign(size_t(width) * size_t(height), 0);
    return GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &bi, DIB_RGB_COLORS) == height;
}

} // namespace

QImage imageFromHICON(HICON icon) {
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info))
        return QImage();
    // GetIconInfo hands out copies of both bitmaps: they are ours to delete.
    GdiBitmap color(info.hbmColor);
    GdiBitmap mask(info.hbmMask);
    BITMAP bm = {};
    if (!mask || !GetObjectW(mask.get(), sizeof bm, &bm))
        return QImage();
    const int width = bm.bmWidth;
    // A monochrome icon keeps its AND and XOR masks stacked in one bitmap of double height.
    const int height = color ? bm.bmHeight : bm.bmHeight / 2;
    if (color) {
        BITMAP cbm = {};
        if (!GetObjectW(color.get(), sizeof cbm, &cbm))
            return QImage();
        if (cbm.bmWidth != width || cbm.bmHeight != height)
            return QImage();
    }
    if (width <= 0 || height <= 0)
        return QImage();

    MemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return QImage();
    std::vector<quint32> maskPixels;
    if (!readPixels(dc.get(), mask.get(), width, color ? height : 2 * height, maskPixels))
        return QImage();

    QImage image(width, height, QImage::Format_ARGB32);
    if (color) {
        std::vector<quint32> colorPixels;
        if (!readPixels(dc.get(), color.get(), width, height, colorPixels))
            return QImage();
        bool hasAlpha = false;
        for (quint32 p : colorPixels)
            hasAlpha = hasAlpha || (p & 0xFF000000u);
        for (int y = 0; y < height; ++y) {
            quint32* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                quint32 p = colorPixels[i];
                if (!hasAlpha) // a set mask bit (white) is a transparent pixel
                    p = (maskPixels[i] & 0x00FFFFFFu) ? 0u : (p | 0xFF000000u);
                line[x] = p;
            }
        }
    } else {
        const size_t xorStart = size_t(width) * height;
        for (int y = 0; y < height; ++y) {
            quint32* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                const bool andBit = maskPixels[i] & 0x00FFFFFFu;
                const bool xorBit = maskPixels[xorStart + i] & 0x00FFFFFFu;
                // AND 0: the XOR colour; AND 1 with XOR 0: transparent; AND 1 with XOR 1 would
                // invert the screen, which a pixmap cannot hold: shown as black.
                line[x] = !andBit ? (xorBit ? 0xFFFFFFFFu : 0xFF000000u)
                                  : (xorBit ? 0xFF000000u : 0u);
            }
        }
    }
    return image;
}

QPixmap pixmapFromHICON(HICON icon) { return QPixmap::fromImage(imageFromHICON(icon)); }

IconHandle iconFromImage(const QImage& source) {
    if (source.isNull())
        return IconHandle();
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();

    MemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return IconHandle();
    BITMAPINFO bi = topDown32(width, height);
    void* bits = nullptr;
    GdiBitmap color(CreateDIBSection(dc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!color || !bits)
        return IconHandle();
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<quint32*>(bits) + size_t(y) * width, image.constScanLine(y),
                    size_t(width) * 4);
    GdiFlush();

    // Monochrome mask rows are padded to 16 bits; a set bit marks a fully transparent pixel,
    // which keeps the icon right where it is drawn without its alpha channel.
    const int stride = ((width + 15) / 16) * 2;
    std::vector<unsigned char> maskBits(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        const quint32* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) == 0)
                maskBits[size_t(y) * stride + x / 8] |= 0x80 >> (x % 8);
        }
    }
    GdiBitmap mask(CreateBitmap(width, height, 1, 1, maskBits.data()));
    if (!mask)
        return IconHandle();

    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmColor = color.get();
    info.hbmMask = mask.get();
    // CreateIconIndirect copies both bitmaps; ours are deleted by their owners on return.
    return IconHandle(CreateIconIndirect(&info));
}

IconHandle iconFromPixmap(const QPixmap& pixmap) { return iconFromImage(pixmap.toImage()); }
