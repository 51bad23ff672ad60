/*
 * Turns a connection's settings into a session registry key and a launch request, offers that
 * request to the registry, and maps the registry's answer onto a HandOverAnswer.
 * HandOverToRunningSession is the entry point. It only tries a hand-over when "_connection type"
 * is "1". It runs registry.open either directly or inside the caller's wait wrapper. When a
 * running instance took the request, it brings that instance's window to the foreground. Both
 * setting readers turn the not-set marker into an empty text, so missing settings build empty key
 * parts.
 */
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
// Value that settings returns for a key it does not know; it is never passed on to the key or the
// request.
const char kNotSet[] = "##not##set##";

// Same as valueOf but passes true as value's second argument, the form the main window uses to
// tell whether a key is stored.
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
    // Uses the first resolved address, or the host name itself when resolution returns an empty
    // list.
    parts.server = resolveHost(host).value(0, host);
    const int colon = address.indexOf(QLatin1Char(':'));
    // Takes everything after the first colon as the port: "srv:3390" gives 3390, while no colon or
    // a non-numeric tail gives 0.
    parts.port = colon >= 0 ? address.mid(colon + 1).toInt() : 0;
    const QString user = valueOf(settings, "username");
    const QString domain = valueOf(settings, "domain");
    // Adds the domain only to a bare name: domain "CORP" with user "ann" gives "CORP\ann", while
    // "ann@corp" or "X\ann" stay as they are.
    parts.userName = domain.isEmpty() || user.contains(QLatin1Char('\\')) || user.contains(QLatin1Char('@'))
                         ? user
                         : domain + QLatin1Char('\\') + user;
    parts.gateway = valueOf(settings, "gatewayhostname");
    return sessionKey(parts);
}

SessionRecord launchRequestOf(const GovaConfig::Items& settings, bool ownMode, const QString& launchFile) {
    SessionRecord record;
    // Own mode sends only the launch file; text2 stays empty.
    if (ownMode) {
        record.text1 = launchFile;
    } else {
        record.text1 = appendArgument(quoteIfNeeded(valueOf(settings, "remoteapplicationprogram"), true),
                                      stored(settings, "remoteapplicationcmdline"));
        record.text2 = valueOf(settings, "shell working directory");
    }
    return record;
}

HandOverAnswer handOverAnswer(int registryResult, bool cancelled) {
    switch (registryResult) {
    case SessionRegistry::Joined:
        return HandOverAnswer::HandedOver;
    case SessionRegistry::Created:
        return HandOverAnswer::ConnectHere;
    case SessionRegistry::AlreadyOpen:
        return HandOverAnswer::AlreadyOpen;
    default:
        // Not handed over (shutting down, unreadable, not taken in time, lock time-out, a foreign
        // mapping, a request too long): the registry takes back a request it wrote and the running
        // client did not take, so the program starts here only.
        return cancelled ? HandOverAnswer::Cancelled : HandOverAnswer::ConnectHere;
    }
}

int HandOverToRunningSession(GovaConfig::Items* settings, bool ownMode, SessionRegistry& registry,
                             const QString& launchFile, const HandOverWait& wait) {
    // No settings, or a connection type other than "1", means nothing to hand over, so the caller
    // connects itself.
    if (!settings || settings->value(QStringLiteral("_connection type")) != QLatin1String("1"))
        return int(HandOverAnswer::ConnectHere);
    // Filled through the reference by registry.open with the serving instance's window, if it
    // published one.
    quintptr window = 0;
    const QString key = sessionKeyOf(*settings, ownMode);
    const SessionRecord request = launchRequestOf(*settings, ownMode, launchFile);
    // Captures locals by reference; this holds because wait calls open before this function
    // returns.
    const std::function<int()> open = [&] { return registry.open(key, request, ownMode, window); };
    bool cancelled = false;
    // Without a wait wrapper, open runs directly and cancelled stays false.
    const int result = wait ? wait(open, cancelled) : open();
    const HandOverAnswer answer = handOverAnswer(result, cancelled);
    qDebug() << LogRemoteAppHost << "Registry answered" << result << "- hand-over answer" << int(answer);
    // A zero window means the serving instance published none, so there is nothing to raise.
    if (answer == HandOverAnswer::HandedOver && window) {
        const bool done = SetForegroundWindow(reinterpret_cast<HWND>(window)) != FALSE;
        qDebug() << LogRemoteAppHost
                 << (done ? "Setting foreground window - success" : "Setting foreground window - failed");
    }
    return int(answer);
}
