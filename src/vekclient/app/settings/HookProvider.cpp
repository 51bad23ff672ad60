/*
 * Supplies the real environment to the setting hooks. Screen facts come from Win32 metrics and
 * monitor enumeration, and program settings come from AppSettings. Credential checks go through
 * one process-wide function pointer installed by setCredentialLookup and shared by every instance.
 */
#include "app/settings/HookProvider.h"

#include "app/settings/AppSettings.h"

#include <windows.h>

namespace GovaConfig {

namespace {

// Null until the program installs a look-up, and hasSavedCredential answers false while it stays
// null.
SystemHookProvider::CredentialLookup g_credentialLookup = nullptr;

BOOL CALLBACK largerMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    QSize* largest = reinterpret_cast<QSize*>(data);
    const QSize size(rect->right - rect->left, rect->bottom - rect->top);
    // Compares areas. A 2560x1440 monitor replaces a 1920x1080 one, but an equal area does not
    // replace the first found.
    if (size.width() * size.height() > largest->width() * largest->height())
        *largest = size;
    // Returning TRUE keeps the enumeration going over every monitor.
    return TRUE;
}

} // namespace

void SystemHookProvider::setCredentialLookup(CredentialLookup lookup) { g_credentialLookup = lookup; }

int SystemHookProvider::screenCount() const { return GetSystemMetrics(SM_CMONITORS); }

QSize SystemHookProvider::largestScreenSize() const {
    QSize largest(0, 0);
    EnumDisplayMonitors(nullptr, nullptr, largerMonitor, reinterpret_cast<LPARAM>(&largest));
    return largest;
}

bool SystemHookProvider::hasSavedCredential(const QString& host) const {
    return g_credentialLookup && g_credentialLookup(host);
}

QString SystemHookProvider::shellProgram() const { return AppSettings::shell(QStringLiteral("VekShell.exe")); }

QString SystemHookProvider::pluginPath() const { return AppSettings::pluginPath(); }

} // namespace GovaConfig
