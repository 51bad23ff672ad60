/*
 * Holds the fixed table of settings an .rdp signature can cover and looks rows up in it by linear
 * scan, ignoring case. Each row pairs the line prefix (key, type letter and colons) with the name
 * used in the "signscope" line. lookupSignScope matches whole prefixes or names in either
 * direction, while signScopeNameOfKey matches only the key part of each prefix. The row count is
 * derived from the array, so adding or removing a row changes what signScopeRowCount reports
 * without further edits.
 */
#include "app/rdp/SignScopeTable.h"

namespace {

// Row order is the order signScopeRow and both look-ups walk. A look-up returns the first matching
// row.
const SignScopeRow kRows[] = {
    {"alternate full address:s:", "Alternate Full Address"},
    {"alternate shell:s:", "Alternate Shell"},
    {"audiomode:i:", "AudioMode"},
    {"authentication level:i:", "Authentication Level"},
    {"autoreconnection enabled:i:", "AutoReconnection Enabled"},
    {"devicestoredirect:s:", "DevicesToRedirect"},
    {"disableconnectionsharing:i:", "DisableConnectionSharing"},
    {"drivestoredirect:s:", "DrivesToRedirect"},
    {"enablecredsspsupport:i:", "EnableCredSspSupport"},
    {"full address:s:", "Full Address"},
    {"gatewaycredentialssource:i:", "GatewayCredentialsSource"},
    {"gatewayhostname:s:", "GatewayHostname"},
    {"gatewayprofileusagemethod:i:", "GatewayProfileUsageMethod"},
    {"gatewayusagemethod:i:", "GatewayUsageMethod"},
    {"loadbalanceinfo:s:", "LoadBalanceInfo"},
    {"negotiate security layer:i:", "Negotiate Security Layer"},
    {"pre-authentication server address:s:", "Pre-authentication server address"},
    {"prompt for credentials:i:", "Prompt For Credentials"},
    {"promptcredentialonce:i:", "PromptCredentialOnce"},
    {"remoteapplicationcmdline:s:", "RemoteApplicationCmdLine"},
    {"remoteapplicationexpandcmdline:s:", "RemoteApplicationExpandCmdLine"},
    {"remoteapplicationexpandworkingdir:s:", "RemoteApplicationExpandWorkingdir"},
    {"remoteapplicationfile:s:", "RemoteApplicationFile"},
    {"remoteapplicationfileextensions:s:", "RemoteApplicationFileExtensions"},
    {"remoteapplicationguid:s:", "RemoteApplicationGuid"},
    {"remoteapplicationicon:s:", "RemoteApplicationIcon"},
    {"remoteapplicationmode:i:", "RemoteApplicationMode"},
    {"remoteapplicationname:s:", "RemoteApplicationName"},
    {"remoteapplicationprogram:s:", "RemoteApplicationProgram"},
    {"redirectclipboard:i:", "RedirectClipboard"},
    {"redirectcomports:i:", "RedirectCOMPorts"},
    {"redirectdirectx:i:", "RedirectDirectX"},
    {"redirectdrives:i:", "RedirectDrives"},
    {"redirectprinters:i:", "RedirectPrinters"},
    {"redirectsmartcards:i:", "RedirectSmartCards"},
    {"redirectposdevices:i:", "RedirectPOSDevices"},
    {"require pre-authentication:i:", "Require pre-authentication"},
    {"server port:i:", "Server Port"},
    {"shell working directory:s:", "Shell Working Directory"},
    {"support url:s:", "Support URL"},
    {"use redirection server name:i:", "Use Redirection Server Name"},
};

// Computed from the array size at compile time, so it always equals the number of rows above.
const int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));

} // namespace

int signScopeRowCount()
{
    return kRowCount;
}

const SignScopeRow& signScopeRow(int index)
{
    return kRows[index];
}

QString lookupSignScope(const QString& text, bool reverse)
{
    for (const SignScopeRow& row : kRows) {
        // The direction only swaps which column is compared and which is returned. For example,
        // "Full Address" with reverse gives "full address:s:", and "full address:s:" without
        // reverse gives "Full Address".
        const QString from = QString::fromLatin1(reverse ? row.name : row.prefix);
        // The whole text must equal the prefix, type letter and trailing colon included, so "full
        // address" alone matches nothing here.
        if (text.compare(from, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(reverse ? row.prefix : row.name);
    }
    return QString();
}

QString signScopeNameOfKey(const QString& key)
{
    for (const SignScopeRow& row : kRows) {
        const QString prefix = QString::fromLatin1(row.prefix);
        // The key is the prefix cut before its first colon. "server port:i:" gives "server port",
        // so "Server Port" matches, whatever type letter the file line used.
        if (key.compare(prefix.left(prefix.indexOf(QLatin1Char(':'))), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.name);
    }
    return QString();
}
