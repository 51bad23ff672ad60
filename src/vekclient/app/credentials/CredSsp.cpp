/*
 * Asks the local security authority, over an untrusted connection, whether an authentication
 * package named TSSSP is registered. The connection is closed again whatever the answer.
 */
#include "app/credentials/CredSsp.h"

#include <windows.h>
#include <ntsecapi.h>

#include "app/log/LogCategory.h"

bool hasCredSspPackage()
{
    HANDLE lsa = nullptr;
    const NTSTATUS connected = LsaConnectUntrusted(&lsa);
    if (connected != 0 || !lsa) {
        qDebug() << LogSecurity << "LsaConnectUntrusted failed with code:"
                 << LsaNtStatusToWinError(connected);
        // Without a connection there is nothing to ask: the LSA functions would be handed an
        // invalid handle.
        return false;
    }
    char name[] = "TSSSP";
    LSA_STRING package;
    package.Buffer = name;
    package.Length = 5;
    package.MaximumLength = 6;
    ULONG id = 0;
    const NTSTATUS looked = LsaLookupAuthenticationPackage(lsa, &package, &id);
    const bool found = looked == 0;
    if (!found)
        qDebug() << LogSecurity << "LsaLookupAuthenticationPackage failed with code:"
                 << LsaNtStatusToWinError(looked);
    // Deregistering closes the connection on the found and not-found paths alike; a failure here
    // is only logged.
    const NTSTATUS deregistered = LsaDeregisterLogonProcess(lsa);
    if (deregistered != 0)
        qDebug() << LogSecurity << "LsaDeregisterLogonProcess failed with code:"
                 << LsaNtStatusToWinError(deregistered);
    return found;
}
