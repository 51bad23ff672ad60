#include <libcommon/WindowUtils.h>

#include <libcommon/DebugLog.h>

#include <algorithm>

void CentreWindow(HWND window)
{
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT rect = {};
    GetWindowRect(window, &rect);

    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    const int width = std::min<int>(rect.right - rect.left, workWidth);
    const int height = std::min<int>(rect.bottom - rect.top, workHeight);
    SetWindowPos(window, HWND_TOP, work.left + (workWidth - width) / 2,
                 work.top + (workHeight - height) / 2, width, height, SWP_SHOWWINDOW);

    VEK_LOG("SFGW centrewindow\n");
    VEK_LOG("ATEMPT SFGW (0x%lx)!\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    if (!SetForegroundWindow(window))
        VEK_LOG("FAILED SFGW!");
}

namespace {

BOOL CALLBACK SendEscapeToPopup(HWND window, LPARAM)
{
    if (!IsWindowVisible(window))
        return TRUE;
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    if (!(exStyle & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW)))
        return TRUE;
    // Any program's window can be in this list: a plain SendMessageW would block the caller for as
    // long as that program does not pump messages, so a hung window only costs the time-out.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_KEYDOWN, VK_ESCAPE, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kEscapeSendTimeoutMs, &result);
    SendMessageTimeoutW(window, WM_KEYUP, VK_ESCAPE, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                        kEscapeSendTimeoutMs, &result);
    return TRUE;
}

// The last session window found, for the whole process; callers on several threads take turns.
HWND g_foundTopLevelWindow = nullptr;
constexpr wchar_t kSessionWindowClass[] = L"TscShellContainerClass";

// The class is matched by the search: a window of this process, shown.
bool IsOwnVisibleWindow(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId == GetCurrentProcessId() && IsWindowVisible(window);
}

} // namespace

void CloseOpenMenus()
{
    EnumWindows(SendEscapeToPopup, 0);
}

void ShowSystemMenuAt(HWND window, int x, int y)
{
    CloseOpenMenus();
    PostMessageW(window, kPopupSystemMenuMessage, 0, MAKELPARAM(x, y));
}

HWND FindTopLevelWindow()
{
    HWND previous = g_foundTopLevelWindow;
    HWND found = previous;
    // Only the windows of that class, in Z order: the plug-in asks many times a second, and
    // every other top-level window on the desktop (the dummy taskbar windows among them, a
    // wineserver round trip for each look at another process's window) would cost a call.
    for (HWND window = FindWindowExW(nullptr, nullptr, kSessionWindowClass, nullptr); window;
         window = FindWindowExW(nullptr, window, kSessionWindowClass, nullptr)) {
        if (IsOwnVisibleWindow(window)) {
            found = window;
            break;
        }
    }
    g_foundTopLevelWindow = found;
    if (found != previous) {
        VEK_LOG("FindTopLevelWindow: 0x%lx (old: 0x%lx)\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(found)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(previous)));
    }
    return found;
}
