/*
 * Passes unhandled messages to DefWindowProcW and supplies the single, never-deleted tray object.
 */
#include "VekWinShellTray.h"

LRESULT VekWinShellTray::DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

VekWinShellTray& TheShellTray()
{
    static VekWinShellTray* tray = new VekWinShellTray();
    return *tray;
}
