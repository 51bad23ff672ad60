// Another process that talks to the session window as the plug-in does: finds it by its class
// name and sends one registered message. Arguments: <message name> <wParam> <lParam>. Exit code:
// the window's answer, 1000 without a window, 1001 when the send failed or timed out.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <cstdlib>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4) return 1002;
    HWND window = FindWindowW(L"TscShellContainerClass", nullptr);
    if (!window) return 1000;
    const UINT message = RegisterWindowMessageW(argv[1]);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, static_cast<WPARAM>(_wtoi64(argv[2])),
                             static_cast<LPARAM>(_wtoi64(argv[3])), SMTO_NORMAL, 10000, &answer))
        return 1001;
    LocalFree(argv);
    return static_cast<int>(answer);
}
