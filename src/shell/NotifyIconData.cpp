/*
 * Gives NotifyIconDataFields the ANSI-to-UTF-16 converter and turns its stored handle values into
 * HWND and HICON.
 */
#include "NotifyIconData.h"

#include <vector>

namespace {

std::u16string AnsiCodePageToWide(const char* text, size_t bytes)
{
    const int length = static_cast<int>(bytes);
    // The first call sizes the output and the second fills it. Because the byte count is explicit,
    // a terminating zero is converted only if it lies within bytes.
    const int wideChars = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (wideChars <= 0)
        return std::u16string();
    std::vector<wchar_t> wide(static_cast<size_t>(wideChars));
    MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), wideChars);
    return std::u16string(wide.begin(), wide.end());
}

template <class H>
H HandleOf(uint64_t value)
{
    // The value is zero-extended, not sign-extended as in HandleFromWord, and on a 32-bit build it
    // is cut to pointer width.
    return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}

} // namespace

bool NotifyIconDataView::Init(const uint8_t* data, size_t size, const TrayCommandClass& commandClass)
{
    return NotifyIconDataFields::Init(data, size, commandClass, AnsiCodePageToWide);
}

HWND NotifyIconDataView::Window() const { return HandleOf<HWND>(WindowValue()); }
HICON NotifyIconDataView::Icon() const { return HandleOf<HICON>(IconValue()); }
HICON NotifyIconDataView::BalloonIcon() const { return HandleOf<HICON>(BalloonIconValue()); }
