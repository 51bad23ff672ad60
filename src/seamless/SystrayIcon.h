// The plug-in's record of one mirrored notification-area icon of the session, and the icon that
// stands for it locally.
#pragma once

#include <libcommon/WindowPackets.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <windows.h>

// Owns an icon made by the plug-in (never a shared or system icon).
struct IconDestroyer {
    void operator()(HICON icon) const
    {
        if (icon && !DestroyIcon(icon))
            LogFailure();
    }
    static void LogFailure();
};
using UniqueIcon = std::unique_ptr<std::remove_pointer<HICON>::type, IconDestroyer>;
// A record's icon may still be in a Shell_NotifyIconW call on one thread while another thread
// replaces or drops it: the last holder destroys it.
using SharedIcon = std::shared_ptr<std::remove_pointer<HICON>::type>;
inline SharedIcon ShareIcon(UniqueIcon icon)
{
    HICON raw = icon.release();
    return raw ? SharedIcon(raw, IconDestroyer()) : SharedIcon();
}

// A 16 x 16 icon from the pixel arrays of a tray record or PKT_WINDOW_ICON (24-bit rows, the top
// row first, as the session sends them); null when GDI fails.
UniqueIcon MakeSmallIcon(const SmallIconPixels& color, const SmallIconPixels& mask);

struct SystrayIcon {
    uint32_t remoteWindow = 0;
    // From a process-wide counter starting at 1, never reused: the local icon's uID.
    int32_t localKey = 0;
    uint32_t remoteId = 0;
    // The hIcon value the remote program gave: icons that share it (NIS_SHAREDICON) are found by it.
    uint32_t remoteIcon = 0;
    SharedIcon localIcon;
    uint32_t callbackMessage = 0;
    // Of one of the session's system processes: such icons do not keep the session alive.
    bool systemProcess = false;
    // Where the cursor was at the icon's last forwarded event.
    int32_t lastCursorX = -1;
    int32_t lastCursorY = -1;
    bool hasGuid = false;
    GUID remoteGuid = {};
    GUID localGuid = {};
};
