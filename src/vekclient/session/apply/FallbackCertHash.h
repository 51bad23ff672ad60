#pragma once
// The server's stored certificate hash during a fallback run. The run replaces it with 20 zero
// bytes for the time of the connection; the user's own hash must come back on every way the run
// can end. The session window restores it when the control connects or disconnects, after a
// failed Connect and in its teardown (Cancel in the connecting dialog, a failed RemoteApp start);
// the destructor does it too.
//
// A process that is killed runs none of these. So before the zeros are written, the user's hash
// is also kept in the registry (HKCU "Software\Quillmoor\VEK-TSC\FallbackCertHash\<server>") with
// the identity of the process that replaced it (its id and creation time); restore() removes that
// record, and the next client start hands the hash of every record whose process is gone back to
// the server (restoreAbandoned). Only a machine whose registry cannot be written keeps the zeros.
#include <QByteArray>
#include <QString>

class FallbackCertHash {
public:
    FallbackCertHash() = default;
    ~FallbackCertHash() { restore(); }
    FallbackCertHash(const FallbackCertHash&) = delete;
    FallbackCertHash& operator=(const FallbackCertHash&) = delete;

    // Saves the server's hash (AppSettings::certHash) in memory and in the record, then stores 20
    // zero bytes in its place. When a record for the server exists already (another fallback run
    // of it is under way, or one was killed), the registry may hold that run's zeros: the user's
    // hash is taken from the record instead. A replacement still pending for another server is
    // restored first.
    void replace(const QString& server);
    // Puts the saved hash back, or deletes the zeros when the server had none, and then drops the
    // record when it is still this process's. Harmless when nothing is pending.
    void restore();

    // Restores the hash of every record whose process no longer runs and removes the record; the
    // records of running processes are left to them. Returns the number restored.
    static int restoreAbandoned();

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
