#include <libcommon/ShellHookWindow.h>

namespace {

// Number of "SHELLHOOK" once registered; written on the one thread that registers.
UINT g_shellHookMessage = 0;

// shell32's RegisterShellHook, exported by ordinal only.
using RegisterShellHookFn = BOOL(WINAPI *)(HWND, DWORD);
constexpr WORD kRegisterShellHookOrdinal = 181;
constexpr DWORD kShellHookInit = 1;            // (no window, 1): initialise the shell hook
constexpr DWORD kShellHookRegisterWindow = 3;  // (window, 3): the window gets HSHELL_* messages

} // namespace

UINT ShellHook::RegisterShellHookWindow(HWND window)
{
    if (g_shellHookMessage)
        return g_shellHookMessage;
    g_shellHookMessage = RegisterWindowMessageW(L"SHELLHOOK");
    // shell32 stays loaded: the registration lives as long as the process.
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (shell32) {
        auto registerShellHook = reinterpret_cast<RegisterShellHookFn>(
            GetProcAddress(shell32, MAKEINTRESOURCEA(kRegisterShellHookOrdinal)));
        if (registerShellHook) {
            registerShellHook(nullptr, kShellHookInit);
            registerShellHook(window, kShellHookRegisterWindow);
        }
    }
    return g_shellHookMessage;
}
