#pragma once
// The window dump the end-to-end tests read: the session window's region, then top-level windows
// of chosen processes, in Z order from the top:
//   region visible=0|1 type=N rects=K L,T,R,B ...
//   window hwnd=0x.. pid=N exe=NAME class=NAME visible=0|1 iconic=0|1 exstyle=0x.. rect=L,T,R,B
//          bigicon=WxH:RRGGBB|none smallicon=... title=TEXT      (one line; icon: centre pixel)
//   end
#include <windows.h>

#include <functional>
#include <string>

namespace testbed {

// A window region as text: "type=N rects=K L,T,R,B ...". Type 0 (ERROR) is a window without region.
std::string RegionText(HWND window);
// Size and centre pixel of an icon's colour bitmap: "WxH:RRGGBB", "none" or "bad".
std::string IconText(HICON icon);
// The region log's text of a window: "visible=0|1 type=N rects=K L,T,R,B ...".
std::string RegionStateText(HWND window);
// The taskbar's callback to a tray icon's owner for "KEY MSG...": the old form (uVersion below 4)
// carries the icon's uID in wParam and the mouse message in lParam. Each message is posted to window
// ("SYSTRAYMESSAGE") and reported with whether it was posted.
void PostTrayClicks(HWND window, const std::string& arguments,
                    const std::function<void(unsigned long key, unsigned long message, bool posted)>& report);
// The file name of a process's program, "?" when it cannot be read.
std::string ProcessName(DWORD pid);

// label(pid, program file name): the exe= text of that process's windows, empty to leave them out.
// windows (optional): how many window lines were written.
std::string WindowDumpText(HWND session, const std::function<std::string(DWORD, const std::string&)>& label,
                           size_t* windows = nullptr);
// Written to path.tmp, then renamed, so that a reader never sees half a file.
bool WriteFileWhole(const std::wstring& path, const std::string& text);

} // namespace testbed
