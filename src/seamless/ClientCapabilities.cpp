/*
 * Works out the client facts sent in the hello reply. The Windows 7 flag is refreshed each time
 * DetectClientCapabilities runs. The notify-icon structure version is asked of shell32 only while
 * the cached value is still 0. Both are kept in atomics, so Windows7Flag and NotifyIconVersion
 * return false and 0 on any thread until detection has run. ChooseStartOptions depends only on its
 * arguments.
 */
#include "ClientCapabilities.h"

#include "PluginValues.h"

#include <libcommon/DebugLog.h>
#include <libcommon/VersionUtils.h>

#include <atomic>
#include <shlwapi.h>

namespace {

constexpr DWORD kVistaShellBuild = 6000;
constexpr uint32_t kStartOptionsFromShell = 0x100;

std::atomic<bool> g_windows7{false};
std::atomic<uint32_t> g_notifyIconVersion{0};

uint32_t QueryNotifyIconVersion()
{
    // Stays 3 when shell32 cannot be loaded, has no DllGetVersion, or the call fails.
    uint32_t version = 3;
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell)
        return version;
    auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(shell, "DllGetVersion"));
    if (getVersion) {
        DLLVERSIONINFO2 info = {};
        // The size of the larger DLLVERSIONINFO2 tells DllGetVersion that the extended structure
        // is offered.
        info.info1.cbSize = sizeof(info);
        if (SUCCEEDED(getVersion(&info.info1))) {
            VEK_LOG("shell32 version %lu.%lu.%lu (platform %lu)\n", static_cast<unsigned long>(info.info1.dwMajorVersion),
                    static_cast<unsigned long>(info.info1.dwMinorVersion),
                    static_cast<unsigned long>(info.info1.dwBuildNumber),
                    static_cast<unsigned long>(info.info1.dwPlatformID));
            version = NotifyIconVersionFor(info.info1.dwMajorVersion, info.info1.dwMinorVersion,
                                           info.info1.dwBuildNumber);
        }
    }
    FreeLibrary(shell);
    return version;
}

} // namespace

uint32_t NotifyIconVersionFor(DWORD major, DWORD minor, DWORD build)
{
    // The version-4 structure came with the Vista shell, 6.0.6000; Windows XP's shell is 6.0.2900,
    // so the build number must be compared with the Vista build, not with 6.
    if (major > 6)
        return 4;
    // Windows XP's 6.0.2900 fails both tests and gets 3, while 6.0.6000 and any 6.1 give 4.
    if (major == 6 && (minor != 0 || build >= kVistaShellBuild))
        return 4;
    return 3;
}

uint32_t ChooseStartOptions(uint32_t shellOptions, int pluginOptions)
{
    // Shell options 0x0 with plugin options 5 give 5, and shell options 0x101 are kept whatever
    // the plug-in set.
    if (!(shellOptions & kStartOptionsFromShell) && pluginOptions != kAutoStartOptionsUnset)
        return static_cast<uint32_t>(pluginOptions);
    return shellOptions;
}

void DetectClientCapabilities()
{
    const bool windows7 = IsWindows7OrLater();
    g_windows7 = windows7;
    VEK_LOG("IsWin7OrLater: %s\n", windows7 ? "true" : "false");
    // Any query result is nonzero (3 or 4), so later hellos never load shell32 again.
    if (g_notifyIconVersion == 0)
        g_notifyIconVersion = QueryNotifyIconVersion();
}

bool Windows7Flag()
{
    return g_windows7;
}

uint32_t NotifyIconVersion()
{
    return g_notifyIconVersion;
}
