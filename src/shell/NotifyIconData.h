#pragma once
// The shell's view of a program's NOTIFYICONDATA (libcommon/TrayCopyData.h holds the layouts and
// the bounds-checked reading): handles as the system's types, ANSI text in the system code page.

#include <libcommon/TrayCopyData.h>

#include <cstddef>
#include <cstdint>
#include <windows.h>

class NotifyIconDataView : public NotifyIconDataFields {
public:
    // False when size is shorter than the structure's own cbSize.
    bool Init(const uint8_t* data, size_t size, const TrayCommandClass& commandClass);

    HWND Window() const;
    HICON Icon() const;
    HICON BalloonIcon() const;
};
