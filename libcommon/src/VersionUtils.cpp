#include <libcommon/VersionUtils.h>

#include <libcommon/DebugLog.h>

#include <windows.h>

bool IsNative64BitOS()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL known = GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&version));
#pragma GCC diagnostic pop
    if (!known)
        return false;

    // A 32-bit process sees its emulated processor in GetSystemInfo; only GetNativeSystemInfo
    // (looked up, older systems lack it) tells the real one.
    SYSTEM_INFO info = {};
    using GetNativeSystemInfoFn = void(WINAPI *)(LPSYSTEM_INFO);
    auto getNative = reinterpret_cast<GetNativeSystemInfoFn>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo"));
    if (getNative)
        getNative(&info);
    else
        GetSystemInfo(&info);

    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4) {
        const bool amd64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
        VEK_LOG("OS: %s (%u.%u.%u)\n", amd64 ? "64 bit" : "32 bit",
                static_cast<unsigned>(version.dwMajorVersion),
                static_cast<unsigned>(version.dwMinorVersion),
                static_cast<unsigned>(version.dwBuildNumber));
        return amd64;
    }
    VEK_LOG("OS: undetected, assuming x86\n");
    return false;
}

bool IsWindows7OrLater()
{
    // One question with both conditions: VerifyVersionInfo then compares major, minor (and
    // service pack) in that order, so 10.0 counts as later than 6.1. Two separate questions
    // (major >= 6, minor >= 1) would call 10.0 older than Windows 7.
    OSVERSIONINFOEXW wanted = {};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = 6;
    wanted.dwMinorVersion = 1;
    ULONGLONG conditions = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, conditions) != FALSE;
}
