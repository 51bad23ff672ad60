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
        qDebug() << LogGovaConfig << "exchanging addresses" << (import ? "import" : "export");
        if (settings.findValue(kAlternateFullAddress, &alternate) && settings.findValue(kFullAddress, &full)) {
            // Through setValue, which leaves a value covered by the signature as it is: a signed
            // file that covers its "full address" connects to that address, the one its publisher
            // signed, and one covering both keeps both where they are.
            const QString fullText = settings.valueText(kFullAddress);
            const QString alternateText = settings.valueText(kAlternateFullAddress);
            settings.setValue(kFullAddress, RdpFlags::TypeString, alternateText, false, 0);
            settings.setValue(kAlternateFullAddress, RdpFlags::TypeString, fullText, false, 0);
        } else {
            // An address kept alone moves to the other key and back with its flags.
            settings.exchangeValues(kFullAddress, kAlternateFullAddress);
        }
    }
    settings.setExchangedAddresses(import);
}
