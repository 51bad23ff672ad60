#include "app/rdp/RdpFileWriter.h"

#include <QDir>
#include <QSaveFile>

#include "app/log/LogCategory.h"
#include "app/rdp/AddressExchange.h"
#include "app/rdp/RdpLine.h"
#include "app/rdp/RdpSettingsAccess.h"
#include "app/rdp/RdpTextCodec.h"
#include "app/settings/SettingTypes.h"

namespace {

bool isWritten(const RdpSettingsAccess::StoredValue& value, const RdpSettingsAccess::Registration& item,
               bool signedFile)
{
    if (item.flags & RdpFlags::NoSave)
        return false;
    if (!(value.flags & (RdpFlags::Auto | RdpFlags::FromFile))
        && (value.text == item.defaultValue || value.text == item.autoValue))
        return false;
    if (signedFile && value.key != QLatin1String("signscope") && !(value.flags & RdpFlags::Signed)
        && (item.flags & RdpFlags::Signable))
        return false;
    return true;
}

// A line end inside a value would start a line of its own in the file, one that a reader takes
// as a setting: the value is written as a reader would take it back, up to such a character.
QString asSingleLine(const QString& key, const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        if (c == '\r' || c == '\n' || c == 0) {
            qDebug() << LogGovaConfig << "cutting value at a line end:" << key;
            return text.left(i);
        }
    }
    return text;
}

} // namespace

QString rdpFileText(RdpSettingsAccess& settings)
{
    const QString hook = QStringLiteral("hook_alternatefulladdress");
    applyAlternateFullAddressHook(settings, hook, false);
    const bool signedFile = !settings.signature().isEmpty();
    QString text;
    const QList<RdpSettingsAccess::StoredValue> values = settings.values();
    for (const RdpSettingsAccess::StoredValue& value : values) {
        RdpSettingsAccess::Registration item;
        if (!settings.findRegistration(value.key, &item)) {
            qDebug() << LogGovaConfig << "Not saving value without registration" << value.key;
            continue;
        }
        if (!isWritten(value, item, signedFile))
            continue;
        text += value.key + QLatin1Char(':') + GovaConfig::typeLetter(value.type) + QLatin1Char(':')
                + asSingleLine(value.key, value.text) + QLatin1String("\r\n");
    }
    applyAlternateFullAddressHook(settings, hook, true);
    return text;
}

bool writeRdpFile(const QString& path, RdpSettingsAccess& settings, unsigned codePage)
{
    // In Qt's own form: the temporary file beside the target is named from it, and Qt does not
    // take a share in the system's form ("\\server\share\a.rdp") for an absolute path.
    QSaveFile file(QDir::fromNativeSeparators(path));
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << LogGovaConfig << "could not open for writing" << path << file.errorString();
        return false;
    }
    RdpEncoding encoding = RdpEncoding::Ansi;
    const QByteArray bytes = encodeRdpText(rdpFileText(settings), &encoding, codePage);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug() << LogGovaConfig << "could not write" << path << file.errorString();
        return false;
    }
    qDebug() << LogGovaConfig << "written" << path << (encoding == RdpEncoding::Ansi ? "ANSI" : "UTF-16LE");
    return true;
}
