// The server history: the MRU rules, and the stores in the registry (a private prefix: the test
// writes the client's and the other Remote Desktop client's per-user settings).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include "app/rdp/ServerHistory.h"
#include "app/settings/AppSettings.h"

namespace {

// As main names the program, so that the settings live under "Software\Quillmoor\VEK-TSC".
const bool kNamed = [] {
    // Runs during static initialisation, before any test, so AppSettings and the registry paths
    // see these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("VEK-TSC"));
    return true;
}();

QSettings& microsoft()
{
    // Opens the other client's per-user key, HKEY_CURRENT_USER\Software\Microsoft\Terminal Server
    // Client. Being static, this one QSettings object is shared by all tests.
    static QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Microsoft"),
                       QStringLiteral("Terminal Server Client"));
    return s;
}

QStringList mru(const ServerHistory& h)
{
    QStringList list;
    // Index 0 is the most recent entry, as the expectations below show.
    for (int i = 0; i < h.mruCount(); ++i)
        list << h.mruEntry(i);
    return list;
}

QStringList known(const ServerHistory& h)
{
    QStringList list;
    // Known servers come back in the order they were first recorded.
    for (int i = 0; i < h.knownCount(); ++i)
        list << h.knownEntry(i)->server;
    return list;
}

class ServerHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asserting kNamed ties each test to the names set above. SetUp then empties the client's
        // store and the other client's Servers and Default groups, so each test starts without
        // history.
        ASSERT_TRUE(kNamed);
        AppSettings::instance()->remove(QString());
        AppSettings::instance()->sync();
        microsoft().remove(QStringLiteral("Servers"));
        microsoft().remove(QStringLiteral("Default"));
        microsoft().sync();
    }
};

TEST_F(ServerHistoryTest, AddressWithPortThenHost)
{
    ServerHistory h;
    h.set(QStringLiteral("srv:3390"), QStringLiteral("bob"), true);
    ASSERT_NE(h.find(QStringLiteral("srv")), nullptr);
    // The port is stripped before lookup, so "srv:1" finds the host recorded from "srv:3390",
    // while the MRU keeps the address as entered.
    EXPECT_EQ(h.find(QStringLiteral("srv:1"))->userNameHint, QStringLiteral("bob"));
    EXPECT_EQ(known(h), QStringList{QStringLiteral("srv")});
    EXPECT_EQ(mru(h), QStringList{QStringLiteral("srv:3390")});
    EXPECT_EQ(h.mruElement(0)->userNameHint, QStringLiteral("bob"));

    // Setting the bare host with an empty hint replaces the hint and adds "srv" as a separate MRU
    // entry in front, while the known list still has one host.
    h.set(QStringLiteral("srv"), QString(), true);
    EXPECT_EQ(h.find(QStringLiteral("srv"))->userNameHint, QString());
    EXPECT_EQ(mru(h), (QStringList{QStringLiteral("srv"), QStringLiteral("srv:3390")}));
    EXPECT_EQ(h.knownCount(), 1);

    // The same address again moves, never doubles.
    h.addToMru(QStringLiteral("srv:3390"), true);
    EXPECT_EQ(mru(h), (QStringList{QStringLiteral("srv:3390"), QStringLiteral("srv")}));
    // Removal matches the exact string: removing "srv" leaves "srv:3390".
    h.removeFromMru(QStringLiteral("srv"));
    EXPECT_EQ(mru(h), QStringList{QStringLiteral("srv:3390")});
}

TEST_F(ServerHistoryTest, CaseIsKept)
{
    ServerHistory h;
    h.set(QStringLiteral("Server1"), QStringLiteral("a"), true);
    h.set(QStringLiteral("server1"), QStringLiteral("b"), true);
    // Host names that differ only in case are two servers, and find matches case exactly.
    EXPECT_EQ(known(h), (QStringList{QStringLiteral("Server1"), QStringLiteral("server1")}));
    EXPECT_EQ(mru(h), (QStringList{QStringLiteral("server1"), QStringLiteral("Server1")}));
    EXPECT_EQ(h.find(QStringLiteral("Server1"))->userNameHint, QStringLiteral("a"));
}

TEST_F(ServerHistoryTest, MruMaxCountLimitsTheList)
{
    AppSettings::instance()->setValue(QStringLiteral("MRUMaxCount"), 2);
    ServerHistory h;
    for (const char* s : {"a", "b", "c"})
        h.set(QLatin1String(s), QString(), true);
    EXPECT_EQ(mru(h), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(h.knownCount(), 3);
    // With MRUMaxCount 2, the MRU keeps the two newest of three while the known list keeps all
    // three. Adding "a" with false does not put it back.
    h.addToMru(QStringLiteral("a"), false);
    EXPECT_EQ(mru(h), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
}

TEST_F(ServerHistoryTest, UnknownAndBlankServersAreNotRecorded)
{
    ServerHistory h;
    // A server that was never set is not added to the MRU or given a hash, with or without a port.
    h.addToMru(QStringLiteral("nowhere"), true);
    h.addToMru(QStringLiteral("nowhere:3389"), true);
    h.setCertHash(QStringLiteral("nowhere"), QByteArray("x"));
    // Empty, whitespace-only and port-only addresses count as blank, as does the last string.
    for (const char* blank : {"", "   ", ":3390", " :1", "##not##set##"}) {
        h.set(QLatin1String(blank), QStringLiteral("hint"), true);
        h.addToMru(QLatin1String(blank), true);
    }
    EXPECT_EQ(h.knownCount(), 0);
    EXPECT_EQ(h.mruCount(), 0);

    // Nor does a blank server reach the store.
    h.set(QStringLiteral("real"), QString(), true);
    // A save followed by a fresh load checks that only the real server was stored.
    h.save();
    ServerHistory again;
    again.load();
    EXPECT_EQ(known(again), QStringList{QStringLiteral("real")});
}

TEST_F(ServerHistoryTest, ImportOnceThenOwnStoreInTheRegistry)
{
    microsoft().setValue(QStringLiteral("Servers/mssrv/UsernameHint"), QStringLiteral("alice"));
    microsoft().setValue(QStringLiteral("Default/MRU0"), QStringLiteral("mssrv:3391"));
    microsoft().sync();
    const QByteArray hash(20, '\x5A');
    AppSettings::setCertHash(QStringLiteral("mssrv"), hash, false);
    AppSettings::instance()->setValue(QStringLiteral("Servers/own/UsernameHint"), QStringLiteral("carol"));
    AppSettings::instance()->setValue(QStringLiteral("Default/MRU0"), QStringLiteral("own"));
    // Both stores are seeded and importServers is set to 1, so the first load merges them with the
    // other client's entries first.
    AppSettings::setImportServers(1);
    AppSettings::instance()->sync();

    ServerHistory first;
    ASSERT_TRUE(first.load());
    EXPECT_EQ(known(first), (QStringList{QStringLiteral("mssrv"), QStringLiteral("own")}));
    EXPECT_EQ(mru(first), (QStringList{QStringLiteral("mssrv:3391"), QStringLiteral("own")}));
    EXPECT_EQ(first.find(QStringLiteral("mssrv"))->userNameHint, QStringLiteral("alice"));
    // The load moves importServers from 1 to 2, so the import happens only once.
    EXPECT_EQ(AppSettings::importServers(), 2);
    // Imported without its hash: the merged save left the other client's hash in place.
    bool exists = false;
    EXPECT_EQ(AppSettings::certHash(QStringLiteral("mssrv"), &exists), hash);
    EXPECT_TRUE(exists);

    // The next load reads only the client's own store, which now holds the merged history.
    microsoft().setValue(QStringLiteral("Default/MRU0"), QStringLiteral("changed-meanwhile"));
    microsoft().sync();
    ServerHistory second;
    ASSERT_TRUE(second.load());
    EXPECT_EQ(mru(second), (QStringList{QStringLiteral("mssrv:3391"), QStringLiteral("own")}));
    ASSERT_NE(second.find(QStringLiteral("mssrv")), nullptr);
    EXPECT_TRUE(second.find(QStringLiteral("mssrv"))->certHashHeld);
    EXPECT_EQ(second.find(QStringLiteral("mssrv"))->certHash, hash);

    second.set(QStringLiteral("new:1"), QStringLiteral("dave"), true);
    ASSERT_TRUE(second.save());
    // Saving writes "new:1" to the client's own store, with its hint under the host "new", and
    // leaves the other client's store untouched.
    EXPECT_EQ(AppSettings::instance()->value(QStringLiteral("Default/MRU0")).toString(), QStringLiteral("new:1"));
    EXPECT_EQ(AppSettings::instance()->value(QStringLiteral("Servers/new/UsernameHint")).toString(),
              QStringLiteral("dave"));
    EXPECT_EQ(microsoft().value(QStringLiteral("Default/MRU0")).toString(), QStringLiteral("changed-meanwhile"));

    ServerHistory third;
    third.load();
    EXPECT_EQ(mru(third).value(0), QStringLiteral("new:1"));
    EXPECT_EQ(third.find(QStringLiteral("new"))->userNameHint, QStringLiteral("dave"));
}

TEST_F(ServerHistoryTest, ImportServers3UsesTheOtherClientsHistoryOnly)
{
    microsoft().setValue(QStringLiteral("Servers/mssrv/UsernameHint"), QStringLiteral("alice"));
    microsoft().sync();
    AppSettings::instance()->setValue(QStringLiteral("Servers/own/UsernameHint"), QStringLiteral("carol"));
    AppSettings::setImportServers(3);
    ServerHistory h;
    h.load();
    // With importServers 3, only the other client's history is loaded and the own entry carol is
    // ignored. The save goes to the other client's store, and the setting stays 3.
    EXPECT_EQ(known(h), QStringList{QStringLiteral("mssrv")});
    h.set(QStringLiteral("x"), QString(), true);
    h.save();
    EXPECT_EQ(microsoft().value(QStringLiteral("Default/MRU0")).toString(), QStringLiteral("x"));
    EXPECT_EQ(AppSettings::importServers(), 3);
}

} // namespace
