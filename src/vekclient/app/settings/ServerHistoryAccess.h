#pragma once
// What the server-history stores of AppSettings need of a server history: the history
// (ServerHistory) implements this, so the stores can be read and written without knowing its
// inner lists.
#include <QByteArray>
#include <QString>

class ServerHistoryAccess {
public:
    virtual ~ServerHistoryAccess() = default;

    // Loading.
    virtual void set(const QString& server, const QString& usernameHint, bool toFront) = 0;
    virtual void setCertHash(const QString& server, const QByteArray& hash) = 0;
    virtual void addToMru(const QString& address, bool toFront) = 0;

    // Saving: the known servers in the history's order, and the MRU list.
    virtual int serverCount() const = 0;
    virtual QString serverName(int index) const = 0;
    virtual QString serverHint(int index) const = 0;
    virtual QByteArray serverCertHash(int index) const = 0;
    // False for a server whose hash was never read (taken over from the other client's history
    // without its hash): saving then leaves the stored "CertHash" alone instead of deleting it.
    virtual bool serverCertHashKnown(int index) const = 0;
    virtual int mruCount() const = 0;
    virtual QString mruEntry(int index) const = 0;
};
