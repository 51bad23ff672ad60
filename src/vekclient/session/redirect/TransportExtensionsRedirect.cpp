/*
 * Installs the redirect in a fixed order. It first writes the gateway transport under the client's
 * own key, then resolves ntdll's NtOpenKey and NtOpenKeyEx and stores them for the hooks. Only
 * then does it patch advapi32's import of NtOpenKey and the local-registry API set's import of
 * NtOpenKeyEx. Every system call goes through RedirectSystem.
 */
#include "session/redirect/TransportExtensionsRedirect.h"

#include "session/redirect/ImportPatch.h"
#include "session/redirect/OpenKeyHooks.h"

#include <QDebug>
#include <QSettings>

namespace {

// The client's per-user settings key, whatever names the running program gave Qt: the hooks open
// exactly this key.
void writeGatewayTransport()
{
    // With the native format and user scope, QSettings on Windows writes under
    // HKEY_CURRENT_USER\Software\Quillmoor\VEK-TSC; sync writes the value out before any hook can
    // be asked for it.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillmoor"),
                       QStringLiteral("VEK-TSC"));
    settings.beginGroup(QStringLiteral("TransportExtensions"));
    settings.setValue(QStringLiteral("Gateway"), QStringLiteral("aaclient.dll"));
    settings.endGroup();
    settings.sync();
}

// The library is loaded, not just looked up. A load failure gives a null module, which patchImport
// reports as "null module handle specified", and the failure is logged after the warning.
bool replace(const RedirectSystem& system, const char* libraryFile, const char* function, void* hook,
             const char* warning)
{
    QString error;
    if (patchImport(system.loadLibrary(libraryFile), "ntdll.dll", function, hook, error))
        return true;
    qDebug() << warning << error;
    return false;
}

} // namespace

bool installTransportExtensionsRedirect()
{
    return installTransportExtensionsRedirect(RedirectSystem());
}

bool installTransportExtensionsRedirect(const RedirectSystem& system)
{
    // The setting is written before anything can fail, so it is present even when no hook goes in.
    writeGatewayTransport();

    HMODULE ntdll = system.getModuleHandle("ntdll.dll");
    if (!ntdll) {
        qDebug() << "WARNING: getting module handle for ntdll.dll";
        return false;
    }
    const auto ntOpenKey = reinterpret_cast<NtOpenKeyFunction>(system.getProcAddress(ntdll, "NtOpenKey"));
    const auto ntOpenKeyEx = reinterpret_cast<NtOpenKeyExFunction>(system.getProcAddress(ntdll, "NtOpenKeyEx"));
    if (!ntOpenKey)
        qDebug() << "WARNING: getting NtOpenKey proc address";
    if (!ntOpenKeyEx)
        qDebug() << "WARNING: error getting NtOpenKeyEx proc address";
    // Set before either slot points at a hook, so no hook ever sees them unset.
    setSystemOpenKeyFunctions(ntOpenKey, ntOpenKeyEx);

    bool installed = false;
    if (ntOpenKey)
        installed |= replace(system, "advapi32.dll", "NtOpenKey", reinterpret_cast<void*>(&openKeyHook),
                             "WARNING: hook1 failed:");
    if (ntOpenKeyEx)
        installed |= replace(system, "API-MS-Win-Core-LocalRegistry-L1-1-0.dll", "NtOpenKeyEx",
                             reinterpret_cast<void*>(&openKeyExHook), "WARNING: hook2 failed:");
    return installed;
}
