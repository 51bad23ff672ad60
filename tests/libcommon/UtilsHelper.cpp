// A second process for the window and process utility tests, built twice under two names so a
// test can tell a process of one program file from a process of the other.
//
//   <helper> window <class> <title>  shows a visible top-level window of that class and title
//                                    until it is closed (or for at most 60 s)
//   <helper> version                 exit code: major * 1000 + minor * 10 + IsWindows7OrLater()
//
// The manifest (UtilsHelper.rc) declares Windows 7 to 10, so the system shows this program the
// version Wine is set to instead of capping it at 6.2.

#include <libcommon/VersionUtils.h>

#include <windows.h>
#include <shellapi.h>

namespace {

LRESULT CALLBACK HelperWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int ShowWindowUntilClosed(const wchar_t *className, const wchar_t *title)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HelperWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    if (!RegisterClassW(&wc))
        return 10;
    HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window)
        return 11;
    SetTimer(window, 1, 60000, nullptr); // never outlive a failed test by long
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

int ReportVersion()
{
    // GetVersionEx gives what the system tells this program, as VerifyVersionInfo does: the
    // configured version only thanks to the manifest (else 6.2 on anything later).
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&version))
        return 1;
#pragma GCC diagnostic pop
    return static_cast<int>(version.dwMajorVersion * 1000 + version.dwMinorVersion * 10) +
           (IsWindows7OrLater() ? 1 : 0);
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    if (lstrcmpW(argv[1], L"window") == 0 && argc >= 4)
        return ShowWindowUntilClosed(argv[2], argv[3]);
    if (lstrcmpW(argv[1], L"version") == 0)
        return ReportVersion();
    return 3;
}
