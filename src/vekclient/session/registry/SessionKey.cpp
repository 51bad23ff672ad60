/*
 * Builds a text key that identifies a session by mode, server, port, user and gateway, and derives
 * the names of the session's shared segment and lock from that key.
 */
#include "session/registry/SessionKey.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {

// Each field is trimmed, lowercased and percent-encoded, and '|' is encoded too, so no field can
// produce a separator. Example: " Host.Example " becomes "host.example".
QString encoded(const QString& field)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(field.trimmed().toLower()));
}

} // namespace

QString sessionKey(const SessionKeyParts& parts)
{
    // A port of zero or below uses DefaultRdpPort, so a missing port and the default port give the
    // same key.
    const int port = parts.port > 0 ? parts.port : DefaultRdpPort;
    return QString::fromLatin1(parts.ownMode ? "VEK" : "TS") + encoded(parts.server) + QLatin1Char('|')
         + QString::number(port) + QLatin1Char('|') + encoded(parts.userName) + QLatin1Char('|')
         + encoded(parts.gateway);
}

QString sessionSegmentName(const QString& key)
{
    // The SHA-1 digest in hex is always 40 characters, so the name's length does not depend on the
    // key, and equal keys give equal names in every process.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("VekSessionRegistry-") + QString::fromLatin1(digest);
}

QString sessionLockName(const QString& key)
{
    return sessionSegmentName(key) + QStringLiteral("-lock");
}
