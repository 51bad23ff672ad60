#include "app/rdp/RdpFileReader.h"

#include <QFile>

#include "app/log/LogCategory.h"
#include "app/rdp/AddressExchange.h"
#include "app/rdp/RdpLine.h"
#include "app/rdp/RdpSettingsAccess.h"
#include "app/rdp/RdpSignCheck.h"
#include "app/rdp/RdpTextCodec.h"
#include "app/settings/SettingTypes.h"
#include "app/settings/Items.h"

bool readRdpFile(const QString& path, RdpSettingsAccess& settings, unsigned codePage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << LogGovaConfig << "could not open" << path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    readRdpText(decodeRdpBytes(bytes, codePage).text, settings);
    return true;
}

void readRdpText(const QString& text, RdpSettingsAccess& settings)
{
    settings.clearValues();
    resetSignState(settings);
    settings.setExchangedAddresses(false);
    settings.setAlternateAddressAlone(false);

    const QStringList lines = splitRdpLines(text);
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const RdpLine parsed = parseRdpLine(line);
        // The signature lines count in any spelling; their values are kept under the registered
        // keys, or a save would write the file without the signature it was read with.
        QString key = parsed.key;
        bool signatureState = true;
        if (line.startsWith(QLatin1String("signature:s:"), Qt::CaseInsensitive)) {
            settings.setSignature(parsed.value);
            key = QStringLiteral("signature");
        } else if (line.startsWith(QLatin1String("signscope:s:"), Qt::CaseInsensitive)) {
            settings.setSignScope(parsed.value);
            key = QStringLiteral("signscope");
        } else {
            signatureState = false;
        }

        // Counted before any check, by key alone: a covered key with another type letter or
        // spelling must make the names disagree, not pass unsigned beside a valid signature.
        noteSignableKey(settings, parsed.key);

        // Only the lines that set the signature state give its stored values: one under another
        // letter would be written back in place of the signature the file was read with.
        if (!signatureState && (key.compare(QLatin1String("signature"), Qt::CaseInsensitive) == 0 ||
                                key.compare(QLatin1String("signscope"), Qt::CaseInsensitive) == 0)) {
            qDebug() << LogGovaConfig << "ignoring signature line of another type:" << key << parsed.letter;
            continue;
        }

        if (!parsed.wellFormed) {
            // "password 51:b:" carries a protected password: its value never reaches the log.
            qDebug() << LogGovaConfig << "ignoring unknown type (key:" << parsed.key << "type:" << parsed.letter
                     << "value:" << (GovaConfig::isSecretSetting(parsed.key) ? QStringLiteral("****") : parsed.value)
                     << ")";
            continue;
        }
        RdpSettingsAccess::Registration item;
        if (!settings.findRegistration(key, &item)) {
            qDebug() << LogGovaConfig << "ignoring unregistered item:" << key;
            continue;
        }
        int type = GovaConfig::typeFromLetter(parsed.letter);
        if (item.type != type) {
            qDebug() << LogGovaConfig << "fixing type of key to registered type:" << key;
            type = item.type;
        }
        settings.setValue(key, type, parsed.value, true, RdpFlags::FromFile);
    }

    settings.applyAutoValues();
    collectSignedValues(settings);
    applyAlternateFullAddressHook(settings, QStringLiteral("hook_alternatefulladdress"), true);
}
