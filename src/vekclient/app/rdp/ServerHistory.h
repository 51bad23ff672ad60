#pragma once
// The servers the user connected to: each known server with its user-name hint and certificate
// hash, and the most-recently-used addresses, most recent first. Stored by the application
// settings in the client's own settings or in the other Remote Desktop client's, as
// "ImportServers" chooses.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "app/settings/ServerHistoryAccess.h"

struct ServerHistoryEntry {
    QString server;       // the host part of an address; for an MRU copy the address as used
    QString userNameHint;
    bool certHashHeld = false;
    QByteArray certHash;
};

class ServerHistory : public ServerHistoryAccess {
public:
    ServerHistory();
    ~ServerHistory() override;
    ServerHistory(const ServerHistory&) = delete;
    ServerHistory& operator=(const ServerHistory&) = delete;

    // Empties the history and fills it from the store "ImportServers" chooses; with 0 and 1 the
    // other client's history is imported first and the merged history written to the client's
    // own store (1 then becomes 2).
    bool load();
    // Writes to the other client's history when "ImportServers" is 3, else to the client's own.
    bool save();

    // The known entry of the address's host part, or null.
    const ServerHistoryEntry* find(const QString& address) const;
    // Blank servers are never recorded.
    void set(const QString& address, const QString& userNameHint, bool toFront) override;
    void addToMru(const QString& address, bool toFront) override;
    void setCertHash(const QString& address, const QByteArray& hash) override;
    void removeFromMru(const QString& server);
    void trimMru();

    int knownCount() const { return int(known_.size()); }
    const ServerHistoryEntry* knownEntry(int n) const { return known_.at(size_t(n)).get(); }
    int mruCount() const override { return int(mru_.size()); }
    const ServerHistoryEntry* mruElement(int n) const { return mru_.at(size_t(n)).entry; }
    // The address of the n-th MRU element.
    QString mruEntry(int n) const override { return mruElement(n)->server; }

    // For the application settings' stores.
    int serverCount() const override { return knownCount(); }
    QString serverName(int index) const override { return knownEntry(index)->server; }
    QString serverHint(int index) const override { return knownEntry(index)->userNameHint; }
    QByteArray serverCertHash(int index) const override { return knownEntry(index)->certHash; }
    bool serverCertHashKnown(int index) const override { return knownEntry(index)->certHashHeld; }

    void clear();

private:
    struct MruElement {
        const ServerHistoryEntry* entry;
        std::unique_ptr<ServerHistoryEntry> copy; // set when the address carries more than the host
    };
    ServerHistoryEntry* findKnown(const QString& host) const;

    std::vector<std::unique_ptr<ServerHistoryEntry>> known_;
    std::vector<MruElement> mru_;
};
