#pragma once
// Makes the RDP control in this process find its RD Gateway transport in the client's own settings
// instead of the user's Microsoft client settings, which are never written: the client writes the
// transport there and redirects the one key through the registry libraries' import tables.
#include <windows.h>

// The system calls the step makes, so that tests can present a system without one of the two
// entry points or with other modules.
struct RedirectSystem {
    HMODULE(WINAPI* getModuleHandle)(LPCSTR name) = &GetModuleHandleA;
    FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name) = &GetProcAddress;
    HMODULE(WINAPI* loadLibrary)(LPCSTR name) = &LoadLibraryA;
};

// True when at least one of the two replacements went in: each is tried even when the other
// failed or is missing (on some systems advapi32 no longer imports NtOpenKey itself).
bool installTransportExtensionsRedirect();
bool installTransportExtensionsRedirect(const RedirectSystem& system);
