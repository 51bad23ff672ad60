#include "SystrayIcon.h"

#include <libcommon/DebugLog.h>

#include <cstring>

namespace {

constexpr int kSmallIconSide = 16;

struct BitmapOwner {
    HBITMAP bitmap = nullptr;
    ~BitmapOwner()
    {
        if (bitmap)
            DeleteObject(bitmap);
    }
};

HBITMAP CreateRgbBitmap(const SmallIconPixels& pixels)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSmallIconSide;
    info.bmiHeader.biHeight = kSmallIconSide; // positive: the array's first row is the bottom one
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
    // 16 pixels of 3 bytes make rows of 48 bytes: already DWORD-aligned, the array is copied as is.
    memcpy(bits, pixels.data(), pixels.size());
    GdiFlush();
    return bitmap;
}

} // namespace

void IconDestroyer::LogFailure()
{
    VEK_LOG("DestroyIcon failed 0x%x\n", static_cast<unsigned>(GetLastError()));
}

UniqueIcon MakeSmallIcon(const SmallIconPixels& color, const SmallIconPixels& mask)
{
    BitmapOwner colorBitmap{CreateRgbBitmap(color)};
    BitmapOwner maskBitmap{CreateRgbBitmap(mask)};
    if (!colorBitmap.bitmap || !maskBitmap.bitmap)
        return UniqueIcon();
    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = maskBitmap.bitmap;
    info.hbmColor = colorBitmap.bitmap;
    // CreateIconIndirect copies both bitmaps; ours are deleted by their owners.
    return UniqueIcon(CreateIconIndirect(&info));
}
