/*
 * Keeps the known servers, one entry per host part, and the most-recently-used list, whose
 * elements point at those entries. An MRU element for an address with more than the host holds its
 * own copy whose server is the full address. set creates or updates the known entry and can move
 * the address to the front; addToMru does nothing for a host that has no known entry, so set must
 * come first. load and save move the whole history through AppSettings.
 */
#include "app/rdp/ServerHistory.h"

#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/SettingTypes.h"

namespace {

// The text before the first ':', the whole text without one.
QString hostPart(const QString& address)
{
    const int colon = address.indexOf(QLatin1Char(':'));
    // Example: "srv:3389" gives "srv"; an address with no colon is its own host.
    return colon < 0 ? address : address.left(colon);
}

// An empty or blank host, or the marker of an unset address, names no server.
bool isBlankServer(const QString& host)
{
    return host.trimmed().isEmpty() || GovaConfig::isNotSet(host);
}

const int kOwnStore = 2;
const int kMicrosoftStore = 3;

} // namespace

ServerHistory::ServerHistory() = default;
ServerHistory::~ServerHistory() = default;

void ServerHistory::clear()
{
    mru_.clear();
    known_.clear();
}

bool ServerHistory::load()
{
    clear();
    const int store = AppSettings::importServers();
    // With 0 or 1 both histories are merged; the merged result is written back so that the own
    // store holds it from then on.
    if (store == 0 || store == 1) {
        AppSettings::importMicrosoftHistory(*this);
        AppSettings::loadServerHistory(*this, kOwnStore);
        AppSettings::saveServerHistory(*this, kOwnStore);
        if (store == 1)
            AppSettings::setImportServers(2);
    } else if (store == kMicrosoftStore) {
        AppSettings::loadServerHistory(*this, kMicrosoftStore);
    } else {
        AppSettings::loadServerHistory(*this, kOwnStore);
    }
    return true;
}

bool ServerHistory::save()
{
    AppSettings::saveServerHistory(*this, AppSettings::importServers() == kMicrosoftStore ? kMicrosoftStore : kOwnStore);
    return true;
}

ServerHistoryEntry* ServerHistory::findKnown(const QString& host) const
{
    for (const auto& entry : known_) {
        // Compared exactly, so host parts that differ in case are separate entries.
        if (entry->server == host)
            return entry.get();
    }
    return nullptr;
}

const ServerHistoryEntry* ServerHistory::find(const QString& address) const
{
    return findKnown(hostPart(address));
}

void ServerHistory::set(const QString& address, const QString& userNameHint, bool toFront)
{
    const QString host = hostPart(address);
    if (isBlankServer(host)) {
        qDebug() << LogMain << "not recording a blank server";
        return;
    }
    ServerHistoryEntry* entry = findKnown(host);
    if (!entry) {
        // Entries are held by unique_ptr, so their addresses stay valid while the vector grows,
        // which the MRU pointers need.
        known_.push_back(std::make_unique<ServerHistoryEntry>());
        entry = known_.back().get();
    }
    entry->server = host;
    entry->userNameHint = userNameHint;
    // With toFront false the known entry is updated but the MRU list is left as it is.
    if (toFront)
        addToMru(address, true);
}

void ServerHistory::addToMru(const QString& address, bool toFront)
{
    const QString host = hostPart(address);
    if (isBlankServer(host))
        return;
    const ServerHistoryEntry* known = findKnown(host);
    if (!known)
        return;
    MruElement element{known, nullptr};
    // Example: "srv:3389" gets a copy of the "srv" entry with server "srv:3389"; plain "srv"
    // points at the known entry.
    if (address != host) {
        element.copy = std::make_unique<ServerHistoryEntry>(*known);
        element.copy->server = address;
        element.entry = element.copy.get();
    }
    // An element with this exact address is removed first, so the address is listed once.
    removeFromMru(address);
    if (toFront)
        mru_.insert(mru_.begin(), std::move(element));
    else
        mru_.push_back(std::move(element));
    // Trimming drops from the back, so the oldest elements go first.
    trimMru();
}

void ServerHistory::setCertHash(const QString& address, const QByteArray& hash)
{
    if (ServerHistoryEntry* entry = findKnown(hostPart(address))) {
        entry->certHash = hash;
        entry->certHashHeld = true;
    }
}

void ServerHistory::removeFromMru(const QString& server)
{
    for (auto it = mru_.begin(); it != mru_.end();) {
        // The element's server is its address, so "srv" and "srv:3389" are removed separately.
        if (it->entry->server == server)
            it = mru_.erase(it);
        else
            ++it;
    }
}

void ServerHistory::trimMru()
{
    // A negative count is clamped to 0, which empties the list.
    const size_t limit = size_t(qMax(0, AppSettings::mruMaxCount(10)));
    while (mru_.size() > limit)
        mru_.pop_back();
}
