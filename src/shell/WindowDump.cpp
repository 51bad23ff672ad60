/*
 * Builds the window dump line by line into a caller-owned string capped at kMaxDumpBytes.
 * FinishWindowDump logs the dump only when it differs from the text logged last, which it keeps in
 * a static copy. Each line ends with the MeetsTrackingRule verdict for that window.
 */
#include "WindowDump.h"

#include "CapturedWindows.h"
#include "HandleWord.h"

#include <libcommon/DebugLog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMaxDumpBytes = 65535;

} // namespace

// Example: a visible top-level window owned by another window fails unless it has WS_EX_APPWINDOW.
// An unowned visible top-level window passes unless it has WS_EX_TOOLWINDOW.
bool MeetsTrackingRule(HWND window)
{
    if (!IsWindowVisible(window))
        return false;
    if (GetAncestor(window, GA_PARENT) != GetDesktopWindow())
        return false;
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    if (GetWindow(window, GW_OWNER))
        return (exStyle & WS_EX_APPWINDOW) != 0;
    return (exStyle & WS_EX_TOOLWINDOW) == 0;
}

void AppendWindowDump(std::string* dump, HWND window)
{
    // A top-level window's parent is the desktop; it is replaced by null so the line shows it as
    // having no parent.
    HWND parent = GetAncestor(window, GA_PARENT);
    if (parent == GetDesktopWindow())
        parent = nullptr;
    char line[256];
    // snprintf cuts a line longer than 255 characters.
    snprintf(line, sizeof line,
             "DWI: 0x%lx (visible=%d, have=%d, parent=0x%lx, owner=0x%lx, style=0x%lx, exstyle=0x%lx, "
             "workaround would work %d)\n",
             HandleText(window), IsWindowVisible(window) ? 1 : 0, CapturedWindows::Contains(window) ? 1 : 0,
             HandleText(parent), HandleText(GetWindow(window, GW_OWNER)),
             static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), MeetsTrackingRule(window) ? 1 : 0);
    // room is the number of bytes left below the cap, or 0 once it is reached. For example, at
    // 65500 bytes a 90-byte line adds only its first 35.
    const size_t room = kMaxDumpBytes > dump->size() ? kMaxDumpBytes - dump->size() : 0;
    dump->append(line, std::min(room, strlen(line)));
}

void FinishWindowDump(std::string* dump)
{
    // logged survives across polls; an unchanged dump is cleared without being logged.
    static std::string logged;
    if (*dump != logged) {
        VEK_LOG("%s", dump->c_str());
        logged = *dump;
    }
    dump->clear();
}
