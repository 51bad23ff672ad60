/*
 * Reads and writes the client's per-user settings through one lazily made QSettings object. Reads
 * go through a text rule (simplified, default when empty) and a number rule, and some readers
 * clamp the result. Per-server certificate hashes bypass QSettings: they are read from and written
 * to the registry directly, under the Remote Desktop client's Servers key. Server history moves
 * between a ServerHistoryAccess and one of two stores. loadStore fills it from the Servers groups
 * and the MRU values under Default, and saveServerHistory writes it back, replacing every MRU
 * value. instance must be first called after the organisation and application names are set.
 */
#include "app/settings/AppSettings.h"

#include "app/log/LogCategory.h"
#include "app/settings/NumberText.h"
#include "app/settings/ServerHistoryAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <windows.h>

namespace {

// The trailing backslash lets a server name be appended directly to form the subkey path.
constexpr wchar_t kServersKey[] = L"Software\\Microsoft\\Terminal Server Client\\Servers\\";
constexpr wchar_t kCertHashValue[] = L"CertHash";
// Size of the stack buffer in certHash. A larger value makes the query fail instead of being cut
// short.
constexpr DWORD kMaxCertHashBytes = 128;

// An open registry key, closed when the owner goes.
class RegKey {
public:
    RegKey() = default;
    ~RegKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    // Copying is forbidden so that only one owner closes the handle.
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    bool open(HKEY root, const std::wstring& path, REGSAM access) {
        return RegOpenKeyExW(root, path.c_str(), 0, access, &m_key) == ERROR_SUCCESS;
    }
    // Opens the key, or creates it when missing, with write access only, so this handle serves
    // setting values and nothing else.
    bool create(HKEY root, const std::wstring& path) {
        return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &m_key,
                               nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The server text names one subkey: a backslash in it would reach into other keys.
bool serverKeyPath(const QString& server, std::wstring* path) {
    // An empty name would address the Servers key itself rather than a server's subkey.
    if (server.isEmpty() || server.contains(QLatin1Char('\\')))
        return false;
    *path = std::wstring(kServersKey) + server.toStdWString();
    return true;
}

// The text rule: simplified, the default when that is empty.
QString textValue(QSettings& settings, const QString& key, const QString& defaultValue) {
    // simplified trims the text and collapses inner whitespace, so a value of only spaces counts
    // as empty and gets the default.
    const QString text = settings.value(key).toString().simplified();
    return text.isEmpty() ? defaultValue : text;
}

QString textValue(const QString& key, const QString& defaultValue) {
    return textValue(*AppSettings::instance(), key, defaultValue);
}

// The number rule: the text rule with the default as decimal text, then read as a number (a text
// that is no number gives 0, not the default).
int numberValue(const QString& key, int defaultValue) {
    // With no stored value and default 3, the text "3" is produced and read back as 3.
    return GovaConfig::decimalOrZero(textValue(key, QString::number(defaultValue)));
}

// A fresh object on every call, owned by the caller. It maps to the system Remote Desktop client's
// per-user key, the same tree whose Servers subkeys certHash reads.
std::unique_ptr<QSettings> microsoftSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Microsoft"), QStringLiteral("Terminal Server Client"));
}

// Servers and MRU list of one store into the history.
void loadStore(QSettings& settings, ServerHistoryAccess& history, bool withCertHashes) {
    // Read before any group is entered: the store may be the client's own settings object.
    const int count = AppSettings::mruMaxCount(10);
    settings.beginGroup(QStringLiteral("Servers"));
    // Each subgroup of Servers is one server name.
    const QStringList servers = settings.childGroups();
    for (const QString& server : servers) {
        const QString hint = settings.value(server + QStringLiteral("/UsernameHint")).toString();
        history.set(server, hint, false);
        if (withCertHashes) {
            bool exists = false;
            // The hash always comes from the registry Servers key, whichever store is being read.
            const QByteArray hash = AppSettings::certHash(server, &exists);
            if (exists)
                history.setCertHash(server, hash);
        }
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Default"));
    // Only positions that can hold a value are read: a huge "MRUMaxCount" must not turn into
    // billions of registry reads. The registry compares value names without case.
    int highest = -1;
    for (const QString& key : settings.childKeys()) {
        if (!key.startsWith(QLatin1String("MRU"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        // "MRU12" gives 12. Keys such as "MRUList" fail the number check and are ignored.
        const int index = key.mid(3).toInt(&ok);
        if (ok && index > highest)
            highest = index;
    }
    // For example, MRU0..MRU4 stored with count 10 gives end 5, while the same values with count 3
    // give end 3. With no MRU values, highest stays -1 and nothing is read.
    const int end = highest < count ? highest + 1 : count;
    for (int i = 0; i < end; ++i) {
        const QString address = settings.value(QStringLiteral("MRU%1").arg(i)).toString().simplified();
        // Empty or missing positions are skipped, so gaps in the numbering do not add blank
        // entries.
        if (!address.isEmpty())
            history.addToMru(address, false);
    }
    settings.endGroup();
}

} // namespace

QSettings* AppSettings::instance() {
    // Lives until static destruction at process exit. Every setting accessor in this file goes
    // through it.
    static std::unique_ptr<QSettings> settings;
    if (!settings)
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QCoreApplication::organizationName(),
                                               QCoreApplication::applicationName());
    return settings.get();
}

int AppSettings::seamlessMode() {
    const int mode = GovaConfig::decimalOrZero(instance()->value(QStringLiteral("SeamlessMode"), 0).toString());
    // A stored 5, or a text that is no number, both give mode 0.
    return mode >= 0 && mode <= 2 ? mode : 0;
}

bool AppSettings::checkDefaultHandler(bool defaultValue) {
    // Any nonzero stored number counts as true, for example 2.
    return numberValue(QStringLiteral("DefaultHandler"), defaultValue ? 1 : 0) != 0;
}

void AppSettings::setCheckDefaultHandler(bool check) {
    instance()->setValue(QStringLiteral("DefaultHandler"), check ? 1 : 0);
}

QString AppSettings::lastIconPath() { return textValue(QStringLiteral("LastIconPath"), QStringLiteral(".")); }

void AppSettings::setLastIconPath(const QString& path) { instance()->setValue(QStringLiteral("LastIconPath"), path); }

int AppSettings::importServers() { return numberValue(QStringLiteral("ImportServers"), 3); }

void AppSettings::setImportServers(int value) { instance()->setValue(QStringLiteral("ImportServers"), value); }

int AppSettings::mruMaxCount(int defaultValue) {
    const int count = numberValue(QStringLiteral("MRUMaxCount"), defaultValue);
    // Only negatives fall back to the default. A stored 0 stays 0.
    return count < 0 ? defaultValue : count;
}

int AppSettings::remoteAppHostInterval(int defaultValue) {
    // A stored 5, or a text that is no number (read as 0), gives 10. A stored 20000 gives 10000.
    return std::clamp(numberValue(QStringLiteral("RemoteAppHostInterval"), defaultValue), 10, 10000);
}

int AppSettings::shellResponseTimeout(int defaultSeconds) {
    // A stored 45 gives 45000, and 120 is limited to 60 and gives 60000.
    return std::clamp(numberValue(QStringLiteral("VEKShellResponseTimeout"), defaultSeconds), 1, 60) * 1000;
}

QString AppSettings::shell(const QString& defaultValue) { return textValue(QStringLiteral("Shell"), defaultValue); }

QString AppSettings::connectionManagerPath() { return textValue(QStringLiteral("VEKConnectionManager"), QString()); }

QString AppSettings::pluginPath() {
    // The program's own file, also without a Qt application object.
    wchar_t path[MAX_PATH * 2];
    // A null module handle asks for the running program's file. The size is given in characters,
    // not bytes.
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    const QString program = QString::fromWCharArray(path, static_cast<int>(length));
    // Everything before the last backslash is the program's folder.
    const int slash = program.lastIndexOf(QLatin1Char('\\'));
    return program.left(slash) + QDir::separator() + QStringLiteral("VekSeamless.dll");
}

QByteArray AppSettings::certHash(const QString& server, bool* exists) {
    *exists = false;
    std::wstring path;
    if (!serverKeyPath(server, &path))
        return QByteArray();
    // Per user first; the machine-wide key only when the user has no such value.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegKey key;
        if (!key.open(root, path, KEY_QUERY_VALUE))
            continue;
        BYTE buffer[kMaxCertHashBytes];
        DWORD type = 0;
        DWORD size = sizeof buffer;
        const LONG rc = RegQueryValueExW(key.get(), kCertHashValue, nullptr, &type, buffer, &size);
        // Only a missing value falls through to the machine-wide key. Any other error ends the
        // search.
        if (rc == ERROR_FILE_NOT_FOUND)
            continue;
        if (rc != ERROR_SUCCESS)
            return QByteArray(); // longer than 128 bytes (or unreadable): not read
        *exists = true;
        // A value that exists but is not binary, or is empty, still sets exists and yields an
        // empty array.
        if (type == REG_BINARY && size > 0)
            return QByteArray(reinterpret_cast<const char*>(buffer), static_cast<int>(size));
        return QByteArray();
    }
    return QByteArray();
}

void AppSettings::setCertHash(const QString& server, const QByteArray& hash, bool remove) {
    std::wstring path;
    if (!serverKeyPath(server, &path))
        return;
    RegKey key;
    // Deleting only opens an existing key, so no key is created just to remove a value from it.
    if (remove) {
        if (key.open(HKEY_CURRENT_USER, path, KEY_SET_VALUE))
            RegDeleteValueW(key.get(), kCertHashValue);
        return;
    }
    // Writing creates the server's subkey when it is missing.
    if (key.create(HKEY_CURRENT_USER, path))
        RegSetValueExW(key.get(), kCertHashValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(hash.constData()),
                       static_cast<DWORD>(hash.size()));
}

void AppSettings::loadServerHistory(ServerHistoryAccess& history, int store) {
    if (store == 3) {
        auto settings = microsoftSettings();
        loadStore(*settings, history, true);
    } else {
        loadStore(*instance(), history, true);
    }
}

void AppSettings::importMicrosoftHistory(ServerHistoryAccess& history) {
    auto settings = microsoftSettings();
    loadStore(*settings, history, false);
}

void AppSettings::saveServerHistory(const ServerHistoryAccess& history, int store) {
    // Owns the other client's store for the whole function. settings points at whichever store is
    // written.
    std::unique_ptr<QSettings> microsoft;
    QSettings* settings = instance();
    if (store == 3) {
        microsoft = microsoftSettings();
        settings = microsoft.get();
    }
    settings->beginGroup(QStringLiteral("Servers"));
    for (int i = 0; i < history.serverCount(); ++i) {
        const QString server = history.serverName(i);
        // The server text is one group name: a separator would write into another group.
        if (server.isEmpty() || server.contains(QLatin1Char('/')) || server.contains(QLatin1Char('\\'))) {
            qDebug() << LogMain << "not saving server with separator:" << server;
            continue;
        }
        settings->beginGroup(server);
        const QString hint = history.serverHint(i);
        if (!hint.isEmpty())
            settings->setValue(QStringLiteral("UsernameHint"), hint);
        // Only hashes the history knows are touched. A known but empty hash deletes the registry
        // value. These writes go to the registry in every store.
        if (history.serverCertHashKnown(i)) {
            const QByteArray hash = history.serverCertHash(i);
            setCertHash(server, hash, hash.isEmpty());
        }
        settings->setValue(QStringLiteral("Default"), server);
        settings->endGroup();
    }
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Default"));
    // Every old MRU value is removed first, so entries beyond the new list's length do not survive
    // from a longer earlier list.
    for (const QString& key : settings->childKeys())
        if (key.startsWith(QLatin1String("MRU")))
            settings->remove(key);
    for (int i = 0; i < history.mruCount(); ++i)
        settings->setValue(QStringLiteral("MRU%1").arg(i), history.mruEntry(i));
    settings->endGroup();
    // Flushes to the registry now, which matters for the temporary store destroyed when the
    // function returns.
    settings->sync();
}
