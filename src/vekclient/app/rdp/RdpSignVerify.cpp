// The signature check proper, apart from the reading side of RdpSignCheck.cpp: it alone needs
// CryptoAPI.
#include "app/log/LogCategory.h"
#include "app/rdp/RdpSettingsAccess.h"
#include "app/rdp/RdpSignCheck.h"
#include "app/rdp/RdpSignature.h"

// Checks in the cheapest order: both texts present, then the signscope names against the covered
// names read, and only then the cryptographic check over the rebuilt text.
bool verifySignature(RdpSettingsAccess& settings)
{
    if (settings.signature().isEmpty() || settings.signScope().isEmpty()) {
        qDebug() << LogSecurity << "no signature or no signscope";
        return false;
    }
    if (!scopeMatchesLinesRead(settings)) {
        qDebug() << LogSecurity << "signscope does not match the covered lines read" << settings.signScope()
                 << settings.scopeNamesRead().join(QLatin1Char(','));
        return false;
    }
    RdpSignature check;
    if (!check.verify(settings.signature(), signedText(settings.signedLines(), settings.signScope())))
        return false;
    // A null chain, when none could be built, still replaces the held one, and the result stays
    // true.
    settings.replaceSignerChain(check.signerChain());
    return true;
}
