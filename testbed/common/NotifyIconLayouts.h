#pragma once
// The NOTIFYICONDATA layouts that programs of a session send to the tray window with
// Shell_NotifyIcon, built byte for byte: Wine's own Shell_NotifyIconW sends a structure of its own,
// so tests and the session's test program make the Windows blocks themselves. Handles are 4 bytes
// in a 32-bit program and 8 (aligned) in a 64-bit one; text fields are CHAR or WCHAR.

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testbed {

template <class Handle, class Char>
struct NotifyIconDataLayout {
    DWORD cbSize;
    Handle hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    Handle hIcon;
    Char szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    Char szInfo[256];
    UINT uTimeout;
    Char szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    Handle hBalloonIcon;
};
using Ansi32 = NotifyIconDataLayout<uint32_t, char>;
using Ansi64 = NotifyIconDataLayout<uint64_t, char>;
using Wide32 = NotifyIconDataLayout<uint32_t, char16_t>;
using Wide64 = NotifyIconDataLayout<uint64_t, char16_t>;
static_assert(sizeof(Ansi32) == 508 && sizeof(Ansi64) == 528, "ANSI layouts");
static_assert(sizeof(Wide32) == 956 && sizeof(Wide64) == 976, "Unicode layouts");
static_assert(offsetof(Wide64, guidItem) == offsetof(NOTIFYICONDATAW, guidItem), "the SDK's own layout");
static_assert(offsetof(Ansi64, dwInfoFlags) == offsetof(NOTIFYICONDATAA, dwInfoFlags), "the SDK's own layout");

enum class Layout { Ansi32, Ansi64, Wide32, Wide64 };

struct IconFields {
    HWND window = nullptr;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t callbackMessage = 0;
    HICON icon = nullptr;
    std::u16string tip, info, infoTitle;
    uint32_t state = 0, stateMask = 0, timeoutOrVersion = 0, infoFlags = 0;
    GUID guid = {};
    HICON balloon = nullptr;
};

template <class Handle>
Handle HandleAs(const void* handle)
{
    return static_cast<Handle>(reinterpret_cast<uintptr_t>(handle));
}

template <size_t N>
void CopyText(char (&field)[N], const std::u16string& text)
{
    const std::wstring wide(text.begin(), text.end());
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, field, N - 1, nullptr, nullptr);
}
template <size_t N>
void CopyText(char16_t (&field)[N], const std::u16string& text)
{
    text.copy(field, N - 1);
}

template <class S>
std::vector<uint8_t> LayoutBytes(const IconFields& f, uint32_t version)
{
    S s = {};
    using Handle = decltype(s.hWnd);
    s.hWnd = HandleAs<Handle>(f.window);
    s.uID = f.id;
    s.uFlags = f.flags;
    s.uCallbackMessage = f.callbackMessage;
    s.hIcon = HandleAs<Handle>(f.icon);
    CopyText(s.szTip, f.tip);
    s.dwState = f.state;
    s.dwStateMask = f.stateMask;
    CopyText(s.szInfo, f.info);
    s.uTimeout = f.timeoutOrVersion;
    CopyText(s.szInfoTitle, f.infoTitle);
    s.dwInfoFlags = f.infoFlags;
    s.guidItem = f.guid;
    s.hBalloonIcon = HandleAs<Handle>(f.balloon);
    // Version 3 ends before hBalloonIcon.
    const size_t size = version == 4 ? sizeof s : offsetof(S, hBalloonIcon);
    s.cbSize = static_cast<DWORD>(size);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&s);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The structure of a layout and version (3 or 4) with these fields.
inline std::vector<uint8_t> NotifyIconData(Layout layout, uint32_t version, const IconFields& f)
{
    switch (layout) {
    case Layout::Ansi32:
        return LayoutBytes<Ansi32>(f, version);
    case Layout::Ansi64:
        return LayoutBytes<Ansi64>(f, version);
    case Layout::Wide32:
        return LayoutBytes<Wide32>(f, version);
    default:
        return LayoutBytes<Wide64>(f, version);
    }
}

// Where a text field lies in one layout: byte offset, characters, bytes per character.
struct FieldSpot {
    size_t offset, chars, charBytes;
};
enum class TextField { Tip, Info, InfoTitle };

template <class S>
FieldSpot SpotIn(TextField field)
{
    const size_t charBytes = sizeof(S::szTip[0]);
    switch (field) {
    case TextField::Tip:
        return {offsetof(S, szTip), sizeof(S::szTip) / charBytes, charBytes};
    case TextField::Info:
        return {offsetof(S, szInfo), sizeof(S::szInfo) / charBytes, charBytes};
    default:
        return {offsetof(S, szInfoTitle), sizeof(S::szInfoTitle) / charBytes, charBytes};
    }
}

inline FieldSpot SpotOf(Layout layout, TextField field)
{
    switch (layout) {
    case Layout::Ansi32:
        return SpotIn<Ansi32>(field);
    case Layout::Ansi64:
        return SpotIn<Ansi64>(field);
    case Layout::Wide32:
        return SpotIn<Wide32>(field);
    default:
        return SpotIn<Wide64>(field);
    }
}

// Fills a text field to its last character with c and no terminator, as a program does that
// copies "at most the field's size". Returns the field's size in characters.
inline size_t FillField(std::vector<uint8_t>* data, Layout layout, TextField field, char c)
{
    const FieldSpot spot = SpotOf(layout, field);
    for (size_t i = 0; i < spot.chars; ++i) {
        (*data)[spot.offset + i * spot.charBytes] = static_cast<uint8_t>(c);
        if (spot.charBytes == 2)
            (*data)[spot.offset + i * 2 + 1] = 0;
    }
    return spot.chars;
}

} // namespace testbed
