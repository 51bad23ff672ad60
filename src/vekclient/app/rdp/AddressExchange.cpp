#include "app/rdp/AddressExchange.h"

#include "app/log/LogCategory.h"
#include "app/rdp/RdpSettingsAccess.h"

namespace {
const QString kFullAddress = QStringLiteral("full address");
const QString kAlternateFullAddress = QStringLiteral("alternate full address");
} // namespace

void applyAlternateFullAddressHook(RdpSettingsAccess& settings, const QString& hookName, bool import)
{
    if (hookName != QLatin1String("hook_alternatefulladdress"))
        return;
    if (settings.exchangedAddresses() == import)
        return;
    RdpSettingsAccess::StoredValue alternate, full;
    const bool hasAlternate = settings.findValue(kAlternateFullAddress, &alternate);
    // An alternate address kept alone leaves no value under "alternate full address" once
    // exchanged; without the note the way back would write it as the full address, which also
    // breaks a signature that covers it.
    const bool exchange = hasAlternate || (!import && settings.alternateAddressAlone());
    if (import)
        settings.setAlternateAddressAlone(hasAlternate && !settings.findValue(kFullAddress, &full));
    else
        settings.setAlternateAddressAlone(false);
    if (exchange) {
        // Exchanged whether or not the values are covered by a signature: a signed file connects
        // to its alternate address just as an unsigned one does.
        qDebug() << LogGovaConfig << "exchanging addresses" << (import ? "import" : "export");
        settings.exchangeValues(kFullAddress, kAlternateFullAddress);
    }
    settings.setExchangedAddresses(import);
}
