/*
 * Turns window icons into the fixed pixel arrays the client receives. ReadWindowIcon picks a big
 * and a small icon from WM_GETICON, the window class, the program file and finally the shell's own
 * icon, dropping any that GetIconInfo cannot read. IconToPixels then reads each icon's colour and
 * mask bitmaps, copies them through a 24-bit DIB into top-down packed rows (BitmapToRgb24), and
 * scales them with ScaleRgbImage. Small RAII wrappers own every GDI object, memory DC and
 * extracted icon, so every early return releases them.
 */
#include "WindowIcons.h"

#include "HandleWord.h"
#include "ProgramWindowMessage.h"

#include <libcommon/CodePage.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ImageScale.h>

#include <cstring>
#include <memory>
#include <shellapi.h>

namespace {

// A GDI object of ours, deleted on every path.
class GdiObject {
public:
    // Takes ownership at construction and deletes the object in the destructor. Release hands the
    // object back without deleting it.
    explicit GdiObject(HGDIOBJ object = nullptr) : m_object(object) {}
    ~GdiObject()
    {
        if (m_object)
            DeleteObject(m_object);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    HGDIOBJ Get() const { return m_object; }
    HGDIOBJ Release()
    {
        HGDIOBJ object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    HGDIOBJ m_object;
};

class MemoryDc {
public:
    // Select records the first object it displaces. The destructor selects that object back before
    // DeleteDC, so the caller's bitmap is no longer selected when its owner deletes it.
    MemoryDc() : m_dc(CreateCompatibleDC(nullptr)) {}
    ~MemoryDc()
    {
        if (m_dc) {
            if (m_old)
                SelectObject(m_dc, m_old);
            DeleteDC(m_dc);
        }
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC Get() const { return m_dc; }
    bool Select(HGDIOBJ object)
    {
        HGDIOBJ old = SelectObject(m_dc, object);
        // SelectObject returns null or HGDI_ERROR on failure. Only the first displaced object is
        // kept, so the DC's original object is still restored after several selects.
        if (!old || old == HGDI_ERROR)
            return false;
        if (!m_old)
            m_old = old;
        return true;
    }

private:
    HDC m_dc;
    HGDIOBJ m_old = nullptr;
};

// An icon we made (ExtractIconExW) and must destroy.
class OwnedIcon {
public:
    OwnedIcon() = default;
    ~OwnedIcon()
    {
        if (m_icon)
            DestroyIcon(m_icon);
    }
    OwnedIcon(const OwnedIcon&) = delete;
    OwnedIcon& operator=(const OwnedIcon&) = delete;
    // Out gives ExtractIconExW the slot to fill; the icon is destroyed when the wrapper leaves
    // scope.
    HICON* Out() { return &m_icon; }
    HICON Get() const { return m_icon; }

private:
    HICON m_icon = nullptr;
};

// The two bitmaps GetIconInfo hands over, deleted unless taken.
class IconBitmaps {
public:
    IconBitmaps() = default;
    ~IconBitmaps()
    {
        if (m_color)
            DeleteObject(m_color);
        if (m_mask)
            DeleteObject(m_mask);
    }
    IconBitmaps(const IconBitmaps&) = delete;
    IconBitmaps& operator=(const IconBitmaps&) = delete;

    // False when the icon cannot be read. A monochrome icon keeps both images in its mask and
    // has no colour image to show: it counts as unreadable.
    bool Read(HICON icon)
    {
        ICONINFO info = {};
        // GetIconInfo hands over both bitmaps. They are stored before the check so the destructor
        // frees whichever one exists.
        if (!icon || !GetIconInfo(icon, &info))
            return false;
        m_color = info.hbmColor;
        m_mask = info.hbmMask;
        return m_color && m_mask;
    }
    HBITMAP TakeColor() { return Take(&m_color); }
    HBITMAP TakeMask() { return Take(&m_mask); }

private:
    // Moves ownership out, so the destructor skips that bitmap.
    static HBITMAP Take(HBITMAP* bitmap)
    {
        HBITMAP taken = *bitmap;
        *bitmap = nullptr;
        return taken;
    }
    HBITMAP m_color = nullptr;
    HBITMAP m_mask = nullptr;
};

// Both images of the icon as packed 24-bit arrays with their sizes.
struct IconImages {
    std::vector<uint8_t> color, mask;
    int colorWidth = 0, colorHeight = 0, maskWidth = 0, maskHeight = 0;
};

bool ReadIconImages(HICON icon, IconImages* images)
{
    IconBitmaps bitmaps;
    if (!bitmaps.Read(icon))
        return false;
    // Each bitmap's ownership passes to BitmapToRgb24, which deletes it. If the colour step fails,
    // the short-circuit leaves the mask here, and the destructor frees it.
    return BitmapToRgb24(bitmaps.TakeColor(), &images->color, &images->colorWidth, &images->colorHeight) &&
           BitmapToRgb24(bitmaps.TakeMask(), &images->mask, &images->maskWidth, &images->maskHeight);
}

bool ScaleInto(const std::vector<uint8_t>& pixels, int width, int height, int size, uint8_t* out)
{
    // The scaled buffer is freed after the copy. out must hold size * size * 3 bytes, e.g. 768 for
    // size 16 or 3072 for size 32.
    std::unique_ptr<uint8_t[]> scaled(ScaleRgbImage(pixels.data(), width, height, size, size));
    if (!scaled)
        return false;
    memcpy(out, scaled.get(), static_cast<size_t>(size) * size * 3);
    return true;
}

HICON QueryWindowIcon(HWND window, WPARAM which, bool* answered)
{
    LRESULT result = 0;
    *answered = SendToProgramWindow(window, WM_GETICON, which, 0, &result, kIconQueryTimeoutMs);
    return reinterpret_cast<HICON>(result);
}

} // namespace

bool BitmapToRgb24(HBITMAP bitmap, std::vector<uint8_t>* pixels, int* width, int* height)
{
    // The bitmap is owned from the first line, so it is deleted on every return path, and a null
    // bitmap is simply skipped.
    GdiObject source(bitmap);
    BITMAP info = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    const int w = info.bmWidth;
    const int h = info.bmHeight;

    BITMAPINFO dibInfo = {};
    dibInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER); // 40
    dibInfo.bmiHeader.biWidth = w;
    dibInfo.bmiHeader.biHeight = h; // positive: rows stored bottom-up
    dibInfo.bmiHeader.biPlanes = 1;
    dibInfo.bmiHeader.biBitCount = 24;
    dibInfo.bmiHeader.biCompression = BI_RGB;
    dibInfo.bmiHeader.biSizeImage = static_cast<DWORD>(w) * h * 3;
    dibInfo.bmiHeader.biXPelsPerMeter = 3780;
    dibInfo.bmiHeader.biYPelsPerMeter = 3780;
    void* bits = nullptr;
    GdiObject dib(CreateDIBSection(nullptr, &dibInfo, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib.Get() || !bits)
        return false;
    {
        // The DCs live in an inner block, so they give back their selections before dib and source
        // are deleted at function exit.
        MemoryDc from;
        MemoryDc to;
        if (!from.Get() || !to.Get() || !from.Select(source.Get()) || !to.Select(dib.Get()))
            return false;
        if (!BitBlt(to.Get(), 0, 0, w, h, from.Get(), 0, 0, SRCCOPY))
            return false;
    }
    // GdiFlush makes sure the BitBlt has finished writing the DIB bits before they are read.
    GdiFlush();
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    // DIB rows are padded to a multiple of 4 bytes. For example, width 5 gives 15 pixel bytes and
    // a stride of 16, and the copy drops the padding.
    const size_t stride = (rowBytes + 3) & ~static_cast<size_t>(3);
    pixels->resize(rowBytes * h);
    const uint8_t* dibBits = static_cast<const uint8_t*>(bits);
    // Output row 0 is read from DIB row h - 1, which turns the bottom-up DIB into top-down rows.
    for (int row = 0; row < h; ++row)
        memcpy(pixels->data() + row * rowBytes, dibBits + static_cast<size_t>(h - 1 - row) * stride, rowBytes);
    *width = w;
    *height = h;
    return true;
}

bool IconToPixels(HICON icon, int size, uint8_t* color, uint8_t* mask)
{
    IconImages images;
    if (!ReadIconImages(icon, &images))
        return false;
    // The colour and mask images are each scaled from their own size into the same size x size
    // grid.
    return ScaleInto(images.color, images.colorWidth, images.colorHeight, size, color) &&
           ScaleInto(images.mask, images.maskWidth, images.maskHeight, size, mask);
}

bool IconTo16x16(HICON icon, uint32_t* byteCount, SmallIconPixels* color, SmallIconPixels* mask)
{
    if (!icon) {
        VEK_LOG("called with 0-icon\n");
        return false;
    }
    IconImages images;
    if (!ReadIconImages(icon, &images))
        return false;
    VEK_LOG("Step 3c (%d/%d)\n", images.colorWidth, images.colorHeight);
    // Does the same conversion as IconToPixels at size 16, and also logs the source size.
    if (!ScaleInto(images.color, images.colorWidth, images.colorHeight, 16, color->data()) ||
        !ScaleInto(images.mask, images.maskWidth, images.maskHeight, 16, mask->data()))
        return false;
    *byteCount = kSmallIconPixelBytes;
    return true;
}

// The bitmap copies made by GetIconInfo are deleted again when bitmaps leaves scope.
bool IsReadableIcon(HICON icon)
{
    IconBitmaps bitmaps;
    return bitmaps.Read(icon);
}
HICON ShellOwnIcon(int size)
{
    // LR_SHARED loads a shared icon that the caller does not destroy. The fallback passes a null
    // instance with IDI_APPLICATION to get the system's application icon.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICONSHELL", IMAGE_ICON, size, size, LR_SHARED);
    if (!icon)
        icon = LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, size, size, LR_SHARED);
    return static_cast<HICON>(icon);
}

bool ReadWindowIcon(HWND window, const std::wstring& modulePath, WindowIcon* icon)
{
    bool answered = false;
    HICON big = QueryWindowIcon(window, ICON_BIG, &answered);
    HICON small = nullptr;
    // A window that did not answer the first query (hung, or slow beyond the time-out) is not
    // asked again: each query would cost the whole time-out.
    if (answered)
        small = QueryWindowIcon(window, ICON_SMALL, &answered);
    // Class icons fill any slot that WM_GETICON left empty; after that, every unreadable icon is
    // dropped.
    if (!small)
        small = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
    if (!big)
        big = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    if (!IsReadableIcon(small))
        small = nullptr;
    if (!IsReadableIcon(big))
        big = nullptr;

    // Extracted icons stay owned here until the function returns, so their handles remain valid
    // through the IconToPixels calls below.
    OwnedIcon extractedBig, extractedSmall;
    if (!modulePath.empty()) {
        const ConvertedText ansiPath(modulePath.c_str());
        VEK_LOG("GetFileIcon %s\n", ansiPath.Ansi() ? ansiPath.Ansi() : "");
        VEK_LOG("gfi 0x%lx 0x%lx\n", HandleText(small), HandleText(big));
        if (!small || !big) {
            // Only the file's first icon is extracted, in one big and one small size.
            const UINT count = ExtractIconExW(modulePath.c_str(), 0, extractedBig.Out(), extractedSmall.Out(), 1);
            // When the call reports extracted icons, both slots take the file's icons, and each is
            // set to null if it is unreadable.
            if (count != 0 && count != UINT_MAX) {
                big = IsReadableIcon(extractedBig.Get()) ? extractedBig.Get() : nullptr;
                small = IsReadableIcon(extractedSmall.Get()) ? extractedSmall.Get() : nullptr;
            }
        }
    }
    // The shell's own icon takes the place of a missing small one, in the size of each slot.
    bool ownIcon = false;
    if (!small) {
        small = ShellOwnIcon(16);
        ownIcon = true;
    }
    // Example: with the small icon missing and a readable big one, the small slot gets the
    // 16-pixel shell icon and the big one stays. With a window-supplied small icon and no big one,
    // the small icon is reused and scaled up to 32.
    if (!big)
        big = ownIcon ? ShellOwnIcon(32) : small;
    VEK_LOG("Icons 0x%lx 0x%lx\n", HandleText(small), HandleText(big));

    // The window word is written before conversion, so it is set even when the function returns
    // false.
    icon->window = HandleWord(window);
    // Both conversions must succeed. A null icon, such as when ShellOwnIcon finds neither icon,
    // makes IconToPixels return false.
    return IconToPixels(big, 32, icon->bigColor.data(), icon->bigMask.data()) &&
           IconToPixels(small, 16, icon->smallColor.data(), icon->smallMask.data());
}
