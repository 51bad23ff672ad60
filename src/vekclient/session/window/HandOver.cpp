#include "session/window/HandOver.h"

#include "app/log/LogCategory.h"
#include "app/settings/Items.h"
#include "app/util/Networking.h"
#include "app/util/TextFunctions.h"
#include "session/registry/SessionKey.h"
#include "session/registry/SessionRecord.h"
#include "session/registry/SessionRegistry.h"

#include <windows.h>

namespace {
const char kNotSet[] = "##not##set##";

QString stored(const GovaConfig::Items& settings, const char* key) {
    const QString text = settings.value(QString::fromLatin1(key), true);
    return text == QLatin1String(kNotSet) ? QString() : text;
}

QString valueOf(const GovaConfig::Items& settings, const char* key) {
    const QString text = settings.value(QString::fromLatin1(key));
    return text == QLatin1String(kNotSet) ? QString() : text;
}
} // namespace

QString sessionKeyOf(const GovaConfig::Items& settings, bool ownMode) {
    const QString address = valueOf(settings, "full address");
    const QString host = hostOfAddress(address);
    SessionKeyParts parts;
    parts.ownMode = ownMode;
    parts.server = resolveHost(host).value(0, host);
    const int colon = address.indexOf(QLatin1Char(':'));
    parts.port = colon >= 0 ? address.mid(colon + 1).toInt() : 0;
    const QString user = valueOf(settings, "username");
    const QString domain = valueOf(settings, "domain");
    parts.userName = domain.isEmpty() || user.contains(QLatin1Char('\\')) || user.contains(QLatin1Char('@'))
                         ? user
                         : domain + QLatin1Char('\\') + user;
    parts.gateway = valueOf(settings, "gatewayhostname");
    return sessionKey(parts);
}

SessionRecord launchRequestOf(const GovaConfig::Items& settings, bool ownMode, const QString& launchFile) {
    SessionRecord record;
    if (ownMode) {
        record.text1 = launchFile;
    } else {
        record.text1 = appendArgument(quoteIfNeeded(valueOf(settings, "remoteapplicationprogram"), true),
                                      stored(settings, "remoteapplicationcmdline"));
        record.text2 = valueOf(settings, "shell working directory");
    }
    return record;
}

int HandOverToRunningSession(GovaConfig::Items* settings, bool ownMode, SessionRegistry& registry,
                             const QString& launchFile) {
    if (!settings || settings->value(QStringLiteral("_connection type")) != QLatin1String("1")) return 1;
    quintptr window = 0;
    const int result = registry.open(sessionKeyOf(*settings, ownMode), launchRequestOf(*settings, ownMode, launchFile), ownMode,
                                      window);
    if (result == SessionRegistry::Joined) {
        if (window) {
            const bool done = SetForegroundWindow(reinterpret_cast<HWND>(window)) != FALSE;
            qDebug() << LogRemoteAppHost
                     << (done ? "Setting foreground window - success" : "Setting foreground window - failed");
        }
        return 0;
    }
    return result == SessionRegistry::Created ? 1 : 2;
}
