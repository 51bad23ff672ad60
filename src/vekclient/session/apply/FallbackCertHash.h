#pragma once
// The server's stored certificate hash during a fallback run. The run replaces it with 20 zero
// bytes for the time of the connection; the user's own hash must come back on every way the
// session can end (connected, disconnected, a failed connect, the window destroyed), so the
// original is kept in memory here and put back by restore(), which the destructor calls too.
#include <QByteArray>
#include <QString>

class FallbackCertHash {
public:
    FallbackCertHash() = default;
    ~FallbackCertHash() { restore(); }
    FallbackCertHash(const FallbackCertHash&) = delete;
    FallbackCertHash& operator=(const FallbackCertHash&) = delete;

    // Saves the server's hash (AppSettings::certHash) and stores 20 zero bytes in its place. A
    // replacement still pending for another server is restored first.
    void replace(const QString& server);
    // Puts the saved hash back, or deletes the zeros when the server had none. Harmless when
    // nothing is pending.
    void restore();

    bool pending() const { return m_pending; }
    QString server() const { return m_server; }
    const QByteArray& savedHash() const { return m_savedCertHash; }
    bool existed() const { return m_certHashExisted; }

private:
    bool m_pending = false;
    QString m_server;
    QByteArray m_savedCertHash;
    bool m_certHashExisted = true;
};
