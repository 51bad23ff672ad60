// AppSettings against the real registry of the test's own prefix: reading rules and ranges, the
// certificate hashes of the other client's server keys, and the two server-history stores.
#include "app/settings/AppSettings.h"
#include "app/settings/ServerHistoryAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QVector>

#include <chrono>
#include <string>
#include <windows.h>

namespace {

// kOwnKey is where QSettings resolves the client's settings after SetUp names the organization and
// application. The other two keys are the other client's settings root and the prefix for its
// per-server keys.
const wchar_t kOwnKey[] = L"Software\\Quillmoor\\VEK-TSC";
const wchar_t kMicrosoftKey[] = L"Software\\Microsoft\\Terminal Server Client";
const wchar_t kServersKey[] = L"Software\\Microsoft\\Terminal Server Client\\Servers\\";

void setRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A REG_DWORD value is always 4 bytes.
void setDword(const wchar_t* name, DWORD value) { setRaw(HKEY_CURRENT_USER, kOwnKey, name, REG_DWORD, &value, 4); }

void setText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    // The size includes the terminating null: "abc" takes (3 + 1) * 2 = 8 bytes.
    setRaw(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void setText(const wchar_t* name, const std::wstring& text) { setText(HKEY_CURRENT_USER, kOwnKey, name, text); }

// The value's type and bytes; type 0 when it does not exist.
std::pair<DWORD, QByteArray> readRaw(HKEY root, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {0, QByteArray()};
    BYTE data[1024];
    DWORD type = 0, size = sizeof data;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return {0, QByteArray()};
    return {type, QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))};
}

// The names are sorted so a test can compare them against a fixed list whatever order enumeration
// returns.
QStringList valueNames(HKEY root, const std::wstring& path) {
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names << QString::fromWCharArray(name, static_cast<int>(length));
    }
    RegCloseKey(key);
    names.sort();
    return names;
}

// Empties the client's key without deleting it: the settings object keeps its key open, and a
// deleted key would swallow every later write.
void clearOwnKey() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kOwnKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // With a null subkey, RegDeleteTreeW removes all values and subkeys but keeps the key itself.
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
}

class AppSettingsRegistry : public ::testing::Test {
protected:
    // Each test starts with the client's key emptied and the other client's key deleted in both
    // hives, so no value from an earlier test is read.
    void SetUp() override {
        QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
        QCoreApplication::setApplicationName(QStringLiteral("VEK-TSC"));
        clearOwnKey();
        RegDeleteTreeW(HKEY_CURRENT_USER, kMicrosoftKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMicrosoftKey);
    }
};

TEST_F(AppSettingsRegistry, SettingsLiveUnderTheClientsUserKey) {
    EXPECT_EQ(AppSettings::instance()->fileName(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Quillmoor\\VEK-TSC"));
    // instance() returns the same object on every call.
    EXPECT_EQ(AppSettings::instance(), AppSettings::instance());
}

TEST_F(AppSettingsRegistry, RangesAndDefaults) {
    // If name is null, nothing is written. Otherwise dword chooses between a REG_DWORD holding
    // number and a REG_SZ holding text. getter calls one accessor with its default, and expected
    // is what it must return.
    struct Case {
        const wchar_t* name;
        bool dword;
        DWORD number;
        const wchar_t* text;
        int (*getter)();
        int expected;
    };
    // remoteAppHostInterval is clamped to 10..10000: 5 gives 10, 20000 gives 10000, and an absent
    // value gives the default 500 unclamped. Text that is no number reads as 0 and is then raised
    // to 10; "+700" is read as 700. shellResponseTimeout returns milliseconds clamped to
    // 1000..60000. An absent value gives 30 * 1000 = 30000 and " 45 " gives 45000, while 0,
    // out-of-range text and "45s" all end at 1000.
    const Case cases[] = {
        {L"RemoteAppHostInterval", true, 5, nullptr, [] { return AppSettings::remoteAppHostInterval(500); }, 10},
        {L"RemoteAppHostInterval", true, 20000, nullptr, [] { return AppSettings::remoteAppHostInterval(500); }, 10000},
        {L"RemoteAppHostInterval", true, 700, nullptr, [] { return AppSettings::remoteAppHostInterval(500); }, 700},
        {nullptr, false, 0, nullptr, [] { return AppSettings::remoteAppHostInterval(500); }, 500},
        {L"RemoteAppHostInterval", false, 0, L"abc", [] { return AppSettings::remoteAppHostInterval(500); }, 10},
        // A text that is no number gives 0 before the range: leading digits are not read, and a
        // number too large to read is no number (neither 10000 nor its low bits).
        {L"RemoteAppHostInterval", false, 0, L"700x", [] { return AppSettings::remoteAppHostInterval(500); }, 10},
        {L"RemoteAppHostInterval", false, 0, L"4294967306", [] { return AppSettings::remoteAppHostInterval(500); }, 10},
        {L"RemoteAppHostInterval", false, 0, L"0x700", [] { return AppSettings::remoteAppHostInterval(500); }, 10},
        {L"RemoteAppHostInterval", false, 0, L"+700", [] { return AppSettings::remoteAppHostInterval(500); }, 700},
        {L"VEKShellResponseTimeout", true, 0, nullptr, [] { return AppSettings::shellResponseTimeout(30); }, 1000},
        {L"VEKShellResponseTimeout", true, 90, nullptr, [] { return AppSettings::shellResponseTimeout(30); }, 60000},
        {nullptr, false, 0, nullptr, [] { return AppSettings::shellResponseTimeout(30); }, 30000},
        {L"VEKShellResponseTimeout", false, 0, L" 45 ", [] { return AppSettings::shellResponseTimeout(30); }, 45000},
        {L"VEKShellResponseTimeout", false, 0, L"-99999999999", [] { return AppSettings::shellResponseTimeout(30); }, 1000},
        {L"VEKShellResponseTimeout", false, 0, L"99999999999", [] { return AppSettings::shellResponseTimeout(30); }, 1000},
        {L"VEKShellResponseTimeout", false, 0, L"45s", [] { return AppSettings::shellResponseTimeout(30); }, 1000},
        {L"VEKShellResponseTimeout", false, 0, L"4 5", [] { return AppSettings::shellResponseTimeout(30); }, 1000},
        {L"SeamlessMode", true, 2, nullptr, [] { return AppSettings::seamlessMode(); }, 2},
        {L"SeamlessMode", true, 5, nullptr, [] { return AppSettings::seamlessMode(); }, 0},
        {L"SeamlessMode", true, 0xFFFFFFFF, nullptr, [] { return AppSettings::seamlessMode(); }, 0},
        {L"SeamlessMode", false, 0, L"-1", [] { return AppSettings::seamlessMode(); }, 0},
        {L"SeamlessMode", false, 0, L"4294967297", [] { return AppSettings::seamlessMode(); }, 0},
        {L"SeamlessMode", false, 0, L"1", [] { return AppSettings::seamlessMode(); }, 1},
        {L"SeamlessMode", false, 0, L"2x", [] { return AppSettings::seamlessMode(); }, 0},
        {nullptr, false, 0, nullptr, [] { return AppSettings::seamlessMode(); }, 0},
        {L"MRUMaxCount", false, 0, L"-1", [] { return AppSettings::mruMaxCount(10); }, 10},
        {L"MRUMaxCount", true, 0, nullptr, [] { return AppSettings::mruMaxCount(10); }, 0},
        {L"MRUMaxCount", false, 0, L"x", [] { return AppSettings::mruMaxCount(10); }, 0},
        {L"MRUMaxCount", false, 0, L"5x", [] { return AppSettings::mruMaxCount(10); }, 0},
        {L"MRUMaxCount", false, 0, L"-99999999999", [] { return AppSettings::mruMaxCount(10); }, 0},
        {L"MRUMaxCount", false, 0, L"-5", [] { return AppSettings::mruMaxCount(10); }, 10},
        {nullptr, false, 0, nullptr, [] { return AppSettings::mruMaxCount(10); }, 10},
        {nullptr, false, 0, nullptr, [] { return AppSettings::importServers(); }, 3},
        {L"ImportServers", false, 0, L"x", [] { return AppSettings::importServers(); }, 0},
        {L"ImportServers", true, 1, nullptr, [] { return AppSettings::importServers(); }, 1},
        {L"ImportServers", false, 0, L" 1 ", [] { return AppSettings::importServers(); }, 1},
        {L"ImportServers", false, 0, L"1x", [] { return AppSettings::importServers(); }, 0},
        {L"ImportServers", false, 0, L"-2", [] { return AppSettings::importServers(); }, -2},
        {nullptr, false, 0, nullptr, [] { return int(AppSettings::checkDefaultHandler(true)); }, 1},
        {nullptr, false, 0, nullptr, [] { return int(AppSettings::checkDefaultHandler(false)); }, 0},
        {L"DefaultHandler", true, 0, nullptr, [] { return int(AppSettings::checkDefaultHandler(true)); }, 0},
        {L"DefaultHandler", true, 5, nullptr, [] { return int(AppSettings::checkDefaultHandler(true)); }, 1},
        {L"DefaultHandler", false, 0, L"no", [] { return int(AppSettings::checkDefaultHandler(true)); }, 0},
        {L"DefaultHandler", false, 0, L"1 yes", [] { return int(AppSettings::checkDefaultHandler(true)); }, 0},
        {L"DefaultHandler", false, 0, L"-1", [] { return int(AppSettings::checkDefaultHandler(false)); }, 1},
    };
    // Each case starts from an emptied key. seamlessMode keeps 0..2, and any other value or
    // non-number gives 0. mruMaxCount gives its default 10 for "-1" and "-5", but 0 for a stored
    // 0, for non-numbers and for "-99999999999". importServers defaults to 3 and keeps "-2".
    // checkDefaultHandler is true for any non-zero number, including 5 and "-1", and false for
    // non-numbers.
    for (const Case& c : cases) {
        clearOwnKey();
        if (c.name && c.dword)
            setDword(c.name, c.number);
        else if (c.name)
            setText(c.name, c.text);
        // The failure message names the value, or "absent", followed by the text or number that
        // was written.
        EXPECT_EQ(c.getter(), c.expected)
            << (c.name ? QString::fromWCharArray(c.name).toStdString() : "absent") << " "
            << (c.text ? QString::fromWCharArray(c.text).toStdString() : std::to_string(c.number));
    }
}

TEST_F(AppSettingsRegistry, TextRule) {
    // With no value, and with a blank one, the result is ".". Blank text therefore counts as
    // unset.
    EXPECT_EQ(AppSettings::lastIconPath(), QStringLiteral("."));
    setText(L"LastIconPath", L"  ");
    EXPECT_EQ(AppSettings::lastIconPath(), QStringLiteral("."));
    setText(L"Shell", L"  C:\\Program  Files\\VEK\\VekShell.exe ");
    // Surrounding blanks are trimmed and the inner run of two spaces collapses to one. A stored
    // value wins over the default passed in ("x").
    EXPECT_EQ(AppSettings::shell(), QStringLiteral("C:\\Program Files\\VEK\\VekShell.exe"));
    EXPECT_EQ(AppSettings::shell(QStringLiteral("x")), QStringLiteral("C:\\Program Files\\VEK\\VekShell.exe"));
    clearOwnKey();
    EXPECT_EQ(AppSettings::shell(), QStringLiteral("VekShell.exe"));
    // An absent connection manager gives an empty string, not a default path.
    EXPECT_EQ(AppSettings::connectionManagerPath(), QString());
    setText(L"VEKConnectionManager", L"C:\\VEK\\Manager.exe");
    EXPECT_EQ(AppSettings::connectionManagerPath(), QStringLiteral("C:\\VEK\\Manager.exe"));
}

TEST_F(AppSettingsRegistry, SettersStoreTheirTypes) {
    AppSettings::setCheckDefaultHandler(false);
    AppSettings::setLastIconPath(QStringLiteral("C:\\Icons"));
    AppSettings::setImportServers(2);
    // sync() writes the values out before the raw registry reads below. false is stored as four
    // zero bytes of type REG_DWORD.
    AppSettings::instance()->sync();
    const auto handler = readRaw(HKEY_CURRENT_USER, kOwnKey, L"DefaultHandler");
    EXPECT_EQ(handler.first, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(handler.second, QByteArray("\0\0\0\0", 4));
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, kOwnKey, L"LastIconPath").first, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, kOwnKey, L"ImportServers").first, static_cast<DWORD>(REG_DWORD));
    EXPECT_FALSE(AppSettings::checkDefaultHandler(true));
    EXPECT_EQ(AppSettings::lastIconPath(), QStringLiteral("C:\\Icons"));
    EXPECT_EQ(AppSettings::importServers(), 2);
    AppSettings::setCheckDefaultHandler(true);
    EXPECT_TRUE(AppSettings::checkDefaultHandler(false));
}

TEST_F(AppSettingsRegistry, PluginPathIsBesideTheProgram) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    QString folder = QString::fromWCharArray(path, static_cast<int>(length));
    // Cutting at the last backslash leaves the program's folder.
    folder.truncate(folder.lastIndexOf(QLatin1Char('\\')));
    EXPECT_EQ(AppSettings::pluginPath(), folder + QStringLiteral("\\VekSeamless.dll"));
}

// Hashes of 1 to 128 bytes read back whole with exists set to true. A 129-byte hash reads as
// absent and empty. exists starts as the opposite of the expected value, so the check passes only
// if certHash sets it.
TEST_F(AppSettingsRegistry, CertHashSizes) {
    const struct {
        int size;
        bool exists;
    } cases[] = {{20, true}, {128, true}, {129, false}, {1, true}};
    for (const auto& c : cases) {
        QByteArray hash(c.size, '\0');
        for (int i = 0; i < c.size; ++i)
            hash[i] = static_cast<char>(i * 7 + 1);
        setRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"srv", L"CertHash", REG_BINARY, hash.constData(),
               static_cast<DWORD>(hash.size()));
        bool exists = !c.exists;
        const QByteArray read = AppSettings::certHash(QStringLiteral("srv"), &exists);
        EXPECT_EQ(exists, c.exists) << c.size;
        EXPECT_EQ(read, c.exists ? hash : QByteArray()) << c.size;
    }
    // Another type exists but gives no bytes; a server without a key does not exist.
    setText(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"srv", L"CertHash", L"text");
    bool exists = false;
    // A REG_SZ CertHash still counts as existing, but returns no bytes.
    EXPECT_TRUE(AppSettings::certHash(QStringLiteral("srv"), &exists).isEmpty());
    EXPECT_TRUE(exists);
    EXPECT_TRUE(AppSettings::certHash(QStringLiteral("nowhere"), &exists).isEmpty());
    EXPECT_FALSE(exists);
}

TEST_F(AppSettingsRegistry, CertHashWriteDeleteAndMachineFallback) {
    const QByteArray user(20, '\x11');
    const QByteArray machine(20, '\x22');
    // Written per user, also when the key does not exist yet.
    AppSettings::setCertHash(QStringLiteral("new.example"), user, false);
    const auto raw = readRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"new.example", L"CertHash");
    EXPECT_EQ(raw.first, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(raw.second, user);

    setRaw(HKEY_LOCAL_MACHINE, std::wstring(kServersKey) + L"new.example", L"CertHash", REG_BINARY,
           machine.constData(), 20);
    bool exists = false;
    // If both hives hold a hash, the per-user one is returned.
    EXPECT_EQ(AppSettings::certHash(QStringLiteral("new.example"), &exists), user);
    // Deleted per user: read back, the machine-wide value shows through; the machine's stays.
    AppSettings::setCertHash(QStringLiteral("new.example"), QByteArray(), true);
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"new.example", L"CertHash").first, 0u);
    EXPECT_EQ(AppSettings::certHash(QStringLiteral("new.example"), &exists), machine);
    EXPECT_TRUE(exists);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMicrosoftKey);
    // With neither hive holding a value, certHash returns empty and exists is false.
    EXPECT_TRUE(AppSettings::certHash(QStringLiteral("new.example"), &exists).isEmpty());
    EXPECT_FALSE(exists);
    // Deleting where no key exists creates nothing.
    AppSettings::setCertHash(QStringLiteral("absent.example"), QByteArray(), true);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kServersKey) + L"absent.example").c_str(), 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    // A server text never reaches another key.
    AppSettings::setCertHash(QStringLiteral("a\\..\\b"), user, false);
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"a\\..\\b", L"CertHash").first, 0u);
    EXPECT_TRUE(AppSettings::certHash(QStringLiteral("a\\..\\b"), &exists).isEmpty());
    EXPECT_FALSE(exists);
}

// Stands in for the server list. Loading calls set and addToMru and must never ask for an entry to
// go to the front. Saving reads through the indexed getters.
class FakeHistory : public ServerHistoryAccess {
public:
    struct Server {
        QString name, hint;
        QByteArray hash;
        bool hashKnown;
    };
    void set(const QString& server, const QString& hint, bool toFront) override {
        EXPECT_FALSE(toFront);
        servers.append({server, hint, QByteArray(), false});
    }
    void setCertHash(const QString& server, const QByteArray& hash) override {
        // The hash is attached to every entry with that name and marked known, which is how a
        // loaded entry is told apart from one whose hash was never read.
        for (Server& s : servers)
            if (s.name == server) {
                s.hash = hash;
                s.hashKnown = true;
            }
    }
    void addToMru(const QString& address, bool toFront) override {
        EXPECT_FALSE(toFront);
        mru.append(address);
    }
    int serverCount() const override { return servers.size(); }
    QString serverName(int i) const override { return servers[i].name; }
    QString serverHint(int i) const override { return servers[i].hint; }
    QByteArray serverCertHash(int i) const override { return servers[i].hash; }
    bool serverCertHashKnown(int i) const override { return servers[i].hashKnown; }
    int mruCount() const override { return mru.size(); }
    QString mruEntry(int i) const override { return mru[i]; }

    QVector<Server> servers;
    QStringList mru;
};

TEST_F(AppSettingsRegistry, SavingThreeMruEntriesOverTen) {
    // Store 1 keeps the MRU list under the Default subkey of the client's own key. There are ten
    // old entries, and the sixth is written under the lower-case name "mru5".
    const std::wstring defaults = std::wstring(kOwnKey) + L"\\Default";
    for (int i = 0; i < 10; ++i) {
        const std::wstring name = (i == 5 ? L"mru" : L"MRU") + std::to_wstring(i);
        setText(HKEY_CURRENT_USER, defaults, name.c_str(), L"old" + std::to_wstring(i));
    }
    FakeHistory history;
    history.mru = QStringList{"a:3390", "b", "c"};
    AppSettings::saveServerHistory(history, 1);
    // After saving three entries, MRU0..MRU2 hold the new ones, MRU3..MRU9 are gone, and "mru5" is
    // still there.
    EXPECT_EQ(valueNames(HKEY_CURRENT_USER, defaults), (QStringList{"MRU0", "MRU1", "MRU2", "mru5"}));
    // "a:3390" is 6 UTF-16 characters, so 12 bytes, followed by a 2-byte null.
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, defaults, L"MRU0").second,
              QByteArray(reinterpret_cast<const char*>(L"a:3390"), 12) + QByteArray(2, '\0'));
}

TEST_F(AppSettingsRegistry, ServerHistoryRoundTripInBothStores) {
    // Store 1 uses the client's own key and store 3 the other client's key (see root). The order 1
    // then 3 leaves the other client's history filled for the import after the loop.
    for (int store : {1, 3}) {
        clearOwnKey();
        RegDeleteTreeW(HKEY_CURRENT_USER, kMicrosoftKey);
        FakeHistory saved;
        saved.servers = {{"alpha", "bob", QByteArray(20, '\x01'), true},
                         {"beta", "", QByteArray(), true},
                         {"gamma", "carol", QByteArray(), false}};
        saved.mru = QStringList{"beta:3390", "alpha"};
        // gamma's hash was never read: the other client's value stays; beta's is deleted.
        const QByteArray kept(20, '\x05');
        setRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"gamma", L"CertHash", REG_BINARY, kept.constData(), 20);
        setRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"beta", L"CertHash", REG_BINARY, kept.constData(), 20);
        AppSettings::saveServerHistory(saved, store);
        EXPECT_EQ(readRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"gamma", L"CertHash").second, kept);
        EXPECT_EQ(readRaw(HKEY_CURRENT_USER, std::wstring(kServersKey) + L"beta", L"CertHash").first, 0u);

        const std::wstring root = store == 3 ? kMicrosoftKey : kOwnKey;
        // The server key's default value is the server text.
        EXPECT_EQ(readRaw(HKEY_CURRENT_USER, root + L"\\Servers\\alpha", nullptr).second,
                  QByteArray(reinterpret_cast<const char*>(L"alpha"), 10) + QByteArray(2, '\0'));
        // beta's hint is empty, so no UsernameHint value is written.
        EXPECT_EQ(readRaw(HKEY_CURRENT_USER, root + L"\\Servers\\beta", L"UsernameHint").first, 0u);

        FakeHistory loaded;
        AppSettings::loadServerHistory(loaded, store);
        ASSERT_EQ(loaded.servers.size(), 3) << store;
        EXPECT_EQ(loaded.servers[0].name, QStringLiteral("alpha"));
        EXPECT_EQ(loaded.servers[0].hint, QStringLiteral("bob"));
        EXPECT_EQ(loaded.servers[0].hash, QByteArray(20, '\x01'));
        // beta's hash is no longer stored, so loading never marks it known. gamma's kept value is
        // loaded instead.
        EXPECT_FALSE(loaded.servers[1].hashKnown);
        EXPECT_EQ(loaded.servers[2].hash, kept);
        EXPECT_EQ(loaded.mru, saved.mru);

        // An empty hint leaves a stored one in place.
        saved.servers[0].hint.clear();
        AppSettings::saveServerHistory(saved, store);
        FakeHistory again;
        AppSettings::loadServerHistory(again, store);
        EXPECT_EQ(again.servers[0].hint, QStringLiteral("bob"));
    }
    // The import reads the other client's history without hashes.
    FakeHistory imported;
    AppSettings::importMicrosoftHistory(imported);
    ASSERT_EQ(imported.servers.size(), 3);
    for (const auto& s : imported.servers)
        EXPECT_FALSE(s.hashKnown);
    // The import gets all three servers and the MRU list from store 3's save, but marks no hash as
    // known.
    EXPECT_EQ(imported.mru, (QStringList{"beta:3390", "alpha"}));
}

TEST_F(AppSettingsRegistry, MruMaxCountLimitsLoading) {
    const std::wstring defaults = std::wstring(kOwnKey) + L"\\Default";
    for (int i = 0; i < 4; ++i)
        setText(HKEY_CURRENT_USER, defaults, (L"MRU" + std::to_wstring(i)).c_str(), L"s" + std::to_wstring(i));
    // MRU1 is overwritten with blanks.
    setText(HKEY_CURRENT_USER, defaults, L"MRU1", L"   ");
    setDword(L"MRUMaxCount", 3);
    FakeHistory limited;
    AppSettings::loadServerHistory(limited, 1);
    // A limit of 3 reads MRU0..MRU2. The blank MRU1 still uses up one of the three, so MRU3 is not
    // read.
    EXPECT_EQ(limited.mru, (QStringList{"s0", "s2"})); // blank values are skipped
    setDword(L"MRUMaxCount", 0);
    FakeHistory none;
    AppSettings::loadServerHistory(none, 1);
    EXPECT_TRUE(none.mru.isEmpty());
    // A huge count reads what is there, without walking billions of names.
    setDword(L"MRUMaxCount", 0x7FFFFFFF);
    const auto start = std::chrono::steady_clock::now();
    FakeHistory all;
    AppSettings::loadServerHistory(all, 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(all.mru, (QStringList{"s0", "s2", "s3"}));
    // With a huge limit, all four names are read and the blank one skipped. The five-second bound
    // checks that reading stops where the names run out.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 5);
}

} // namespace
