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

namespace {

bool isSignatureKey(const QString& key)
{
    return key.compare(QLatin1String("signature"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("signscope"), Qt::CaseInsensitive) == 0;
}

} // namespace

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
        RdpLine parsed = parseRdpLine(line);

        // Counted before any check, by key alone: a covered key with another type letter or
        // spelling must make the names disagree, not pass unsigned beside a valid signature.
        noteSignableKey(settings, parsed.key);

        // The signature lines count in any spelling of their "key:s:" prefix. Their values are
        // kept under the registered keys as strings, so that a save writes the signature the file
        // was read with; such a line under another letter sets no signature and is not kept.
        if (isSignatureKey(parsed.key)) {
            if (parsed.letter.compare(QLatin1String("s"), Qt::CaseInsensitive) != 0) {
                qDebug() << LogGovaConfig << "ignoring signature line of another type:" << parsed.key << parsed.letter;
                continue;
            }
            parsed.key = parsed.key.toLower();
            parsed.letter = QStringLiteral("s");
            parsed.wellFormed = true;
            if (parsed.key == QLatin1String("signature"))
                settings.setSignature(parsed.value);
            else
                settings.setSignScope(parsed.value);
        }

        if (!parsed.wellFormed) {
            // "password 51:b:" carries a protected password: its value never reaches the log.
            qDebug() << LogGovaConfig << "ignoring unknown type (key:" << parsed.key << "type:" << parsed.letter
                     << "value:" << (GovaConfig::isSecretSetting(parsed.key) ? QStringLiteral("****") : parsed.value)
                     << ")";
            continue;
        }
        RdpSettingsAccess::Registration item;
        if (!settings.findRegistration(parsed.key, &item)) {
            qDebug() << LogGovaConfig << "ignoring unregistered item:" << parsed.key;
            continue;
        }
        int type = GovaConfig::typeFromLetter(parsed.letter);
        if (item.type != type) {
            qDebug() << LogGovaConfig << "fixing type of key to registered type:" << parsed.key;
            type = item.type;
        }
        settings.setValue(parsed.key, type, parsed.value, true, RdpFlags::FromFile);
    }

    settings.applyAutoValues();
    collectSignedValues(settings);
    applyAlternateFullAddressHook(settings, QStringLiteral("hook_alternatefulladdress"), true);
}
