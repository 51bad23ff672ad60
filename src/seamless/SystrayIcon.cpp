#include "SystrayIcon.h"

#include "Rgb24Bitmap.h"

#include <libcommon/DebugLog.h>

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

static_assert(sizeof(SmallIconPixels) == kSmallIconSide * kSmallIconSide * 3, "a small icon's pixel array");

// The tray record carries its pixels as PKT_WINDOW_ICON does, the top row first.
HBITMAP CreateRgbBitmap(const SmallIconPixels& pixels)
{
    return CreateRgb24Bitmap(pixels.data(), kSmallIconSide, kSmallIconSide);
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
