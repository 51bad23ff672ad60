// Values of one connection: storing, the signature freeze, the default/auto/marker look-up, auto
// values, the addable list, and masks for secrets in the log.
#include "LogCapture.h"

#include "app/settings/Items.h"

#include <gtest/gtest.h>

using namespace GovaConfig;

namespace {

// Each test gets a fresh Items loaded with eight items. Nowhere and ClearTextPassword sit under
// "__none__", so they belong to no category. Hidden carries hide and Signable carries signable.
class ItemsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Fields are name:file key:type:interface:protocol:flags:description. As the tests below
        // show, default and auto look-ups go by name (Port), while auto values are stored under
        // the file key (server port).
        m_items.loadRegistryText(QStringLiteral(
            ":Category:First\n"
            "Port:server port:i:adv:1:default=10,auto=20:port\n"
            "AutoOnly:autoonly:i:adv:1:auto=7:auto only\n"
            "Hidden:hidden:s:adv:1:hide:hidden\n"
            "Signable:signable:s:adv:1:signable:signable\n"
            ":Category:Second\n"
            "Plain:plain:s:adv:1::plain\n"
            "Empty:empty:s:adv:1:auto=x:auto with a value already set\n"
            ":Category:__none__\n"
            "Nowhere:nowhere:s:adv:1::in no category\n"
            "ClearTextPassword:pw:s:adv:1::secret by name\n"));
        // ASSERT inside SetUp ends the test at once, so no test body runs against a partly loaded
        // registry.
        ASSERT_EQ(m_items.itemCount(), 8);
    }
    Items m_items;
};

// With create false, a missing key yields null. With true, one blank value is added: type 0, empty
// text, flags 0. Asking again returns the same pointer and adds nothing. Keys match
// case-sensitively.
TEST_F(ItemsFixture, FindOrAdd) {
    EXPECT_EQ(m_items.findOrAddValue(QStringLiteral("k"), false), nullptr);
    Value* v = m_items.findOrAddValue(QStringLiteral("k"), true);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->key, QStringLiteral("k"));
    EXPECT_EQ(v->type, 0);
    EXPECT_TRUE(v->text.isEmpty());
    EXPECT_EQ(v->flags, 0);
    EXPECT_EQ(m_items.findOrAddValue(QStringLiteral("k"), true), v);
    EXPECT_TRUE(m_items.isSet(QStringLiteral("k")));
    EXPECT_FALSE(m_items.isSet(QStringLiteral("K")));
    EXPECT_EQ(m_items.valueCount(), 1);
}

// The first call passes replace=true with ValueFromFile. The second uses the defaults, so text and
// type change but flags stay ValueFromFile. Once ValueSigned is set, the value is frozen.
TEST_F(ItemsFixture, SetValueFlagsAndFreeze) {
    ASSERT_TRUE(m_items.setValue(QStringLiteral("full address"), TypeString, QStringLiteral("a"), true, ValueFromFile));
    ASSERT_TRUE(m_items.setValue(QStringLiteral("full address"), TypeInteger, QStringLiteral("b")));
    Value* v = m_items.findValue(QStringLiteral("full address"));
    EXPECT_EQ(v->text, QStringLiteral("b"));
    EXPECT_EQ(v->type, TypeInteger);
    EXPECT_EQ(v->flags, ValueFromFile); // kept without replace flags

    v->flags = ValueSigned | ValueFromFile;
    // The call reports true although text, type and flags all stay as they were. The result cannot
    // tell a caller whether anything changed.
    EXPECT_TRUE(m_items.setValue(QStringLiteral("full address"), TypeString, QStringLiteral("evil"), true, 0));
    EXPECT_EQ(v->text, QStringLiteral("b"));
    EXPECT_EQ(v->type, TypeInteger);
    EXPECT_EQ(v->flags, ValueSigned | ValueFromFile);
    // The marker cannot remove a frozen value either.
    EXPECT_TRUE(m_items.setValue(QStringLiteral("full address"), TypeString, notSetMarker()));
    EXPECT_EQ(m_items.value(QStringLiteral("full address")), QStringLiteral("b"));
}

// Port has default 10 and auto 20, and the default wins. "server port" is a file key, not a name,
// so nothing is found. storedOnly=true skips defaults and autos entirely.
TEST_F(ItemsFixture, ValueLookUp) {
    const struct {
        const char* key;
        bool storedOnly;
        const char* expected;
    } cases[] = {
        {"Port", false, "10"},                  // default by name, before auto
        {"AutoOnly", false, "7"},               // auto by name
        {"server port", false, kNotSetMarker},  // the file key is no name
        {"Port", true, kNotSetMarker},          // stored only: never a default
        {"Plain", false, kNotSetMarker},
        {"unregistered", false, kNotSetMarker},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_items.value(QString::fromLatin1(c.key), c.storedOnly), QString::fromLatin1(c.expected)) << c.key;
    // After a value is stored under the key "Port", even a stored-only look-up returns it.
    m_items.setValue(QStringLiteral("Port"), TypeInteger, QStringLiteral("3"));
    EXPECT_EQ(m_items.value(QStringLiteral("Port"), true), QStringLiteral("3"));
}

// "##not##set##" means absent everywhere: it is never stored, and storing it removes a value.
TEST_F(ItemsFixture, MarkerIsNeverStored) {
    // Storing the marker for a key that was never set still succeeds and leaves it unset.
    EXPECT_TRUE(m_items.setValue(QStringLiteral("alternate full address"), TypeString, notSetMarker()));
    EXPECT_FALSE(m_items.isSet(QStringLiteral("alternate full address")));
    m_items.setValue(QStringLiteral("Port"), TypeInteger, QStringLiteral("3"));
    // "unset" is unregistered, so value() returns the marker. Passing that straight back removes
    // Port's stored value, and Port's look-up falls back to its default.
    EXPECT_TRUE(m_items.setValue(QStringLiteral("Port"), TypeInteger, m_items.value(QStringLiteral("unset"))));
    EXPECT_FALSE(m_items.isSet(QStringLiteral("Port")));
    EXPECT_EQ(m_items.value(QStringLiteral("Port")), QStringLiteral("10")); // the default again
    // Whatever happened above, no stored value may carry the marker text.
    for (int i = 0; i < m_items.valueCount(); ++i)
        EXPECT_FALSE(isNotSet(m_items.valueAt(i)->text));
}

// removeItemValue(nullptr) changes nothing. Passing the item named Port removes the value under
// its file key "server port". removeValue removes by key, and the remaining value keeps its place.
TEST_F(ItemsFixture, RemoveAndClear) {
    m_items.setValue(QStringLiteral("a"), TypeString, QStringLiteral("1"));
    m_items.setValue(QStringLiteral("server port"), TypeInteger, QStringLiteral("2"));
    m_items.setValue(QStringLiteral("b"), TypeString, QStringLiteral("3"));
    m_items.removeItemValue(nullptr);
    m_items.removeItemValue(m_items.findByName(QStringLiteral("Port")));
    EXPECT_FALSE(m_items.isSet(QStringLiteral("server port")));
    m_items.removeValue(QStringLiteral("a"));
    ASSERT_EQ(m_items.valueCount(), 1);
    EXPECT_EQ(m_items.valueAt(0)->key, QStringLiteral("b"));
    m_items.clearValues();
    EXPECT_EQ(m_items.valueCount(), 0);
}

// An auto is applied only to items that have one and no stored value yet. It is stored under the
// file key with the item's type and ValueAuto, and logged. Empty already exists, so its auto "x"
// is skipped. Plain has no auto and stays unset.
TEST_F(ItemsFixture, AutoValues) {
    // Stored first, this is value 0. The two auto values follow at indexes 1 and 2.
    m_items.setValue(QStringLiteral("empty"), TypeString, QString()); // exists with an empty text
    LogCapture log;
    m_items.applyAutoValues();
    const Value* port = m_items.findValue(QStringLiteral("server port"));
    ASSERT_TRUE(port);
    EXPECT_EQ(port->text, QStringLiteral("20"));
    EXPECT_EQ(port->type, TypeInteger);
    EXPECT_EQ(port->flags, ValueAuto);
    // The auto value was stored under the file key "autoonly", so a look-up by that key finds 7.
    EXPECT_EQ(m_items.value(QStringLiteral("autoonly")), QStringLiteral("7"));
    EXPECT_TRUE(m_items.findValue(QStringLiteral("empty"))->text.isEmpty());
    EXPECT_FALSE(m_items.isSet(QStringLiteral("plain")));
    EXPECT_TRUE(log.contains(QStringLiteral("auto: \"server port\" = \"20\"")));
    // Values come in registration order.
    EXPECT_EQ(m_items.valueAt(1)->key, QStringLiteral("server port"));
    EXPECT_EQ(m_items.valueAt(2)->key, QStringLiteral("autoonly"));
}

// Pairs come in category order, then registration order. Hidden (hide) and both items under
// "__none__" are left out, giving five pairs.
TEST_F(ItemsFixture, AddableItems) {
    QList<AddableItem> list;
    ASSERT_TRUE(m_items.addableItems(false, false, list));
    QStringList names;
    for (const AddableItem& a : list)
        names << a.first->name + QLatin1Char('.') + a.second->name();
    EXPECT_EQ(names, (QStringList{"First.Port", "First.AutoOnly", "First.Signable", "Second.Plain", "Second.Empty"}));

    // A non-empty list makes the call return false and leaves the list as it was. Callers must
    // pass an empty list.
    EXPECT_FALSE(m_items.addableItems(false, false, list)); // not empty: nothing done
    EXPECT_EQ(list.size(), 5);

    // With both flags true, Port drops out because its file key now holds a value. Signable drops
    // out as well.
    m_items.setValue(QStringLiteral("server port"), TypeInteger, QStringLiteral("1"));
    QList<AddableItem> unset;
    ASSERT_TRUE(m_items.addableItems(true, true, unset));
    names.clear();
    for (const AddableItem& a : unset)
        names << a.second->name();
    EXPECT_EQ(names, (QStringList{"AutoOnly", "Plain", "Empty"}));
}

// A set line shows key, type number, text, the replace flag and the flags. A get line shows the
// key and storedOnly, then which source answered.
TEST_F(ItemsFixture, LogLinesAndSecretsMasked) {
    LogCapture log;
    m_items.setValue(QStringLiteral("full address"), TypeString, QStringLiteral("host"));
    EXPECT_TRUE(log.contains(QStringLiteral("set \"full address\" 1 \"host\" false 0"))) << log.lines().join('|').toStdString();
    m_items.value(QStringLiteral("full address"));
    EXPECT_TRUE(log.contains(QStringLiteral("get \"full address\" false")));
    EXPECT_TRUE(log.contains(QStringLiteral("val= \"host\"")));
    m_items.value(QStringLiteral("Port"));
    EXPECT_TRUE(log.contains(QStringLiteral("using default")));
    m_items.value(QStringLiteral("AutoOnly"));
    EXPECT_TRUE(log.contains(QStringLiteral("using auto")));
    m_items.value(QStringLiteral("nothing"));
    EXPECT_TRUE(log.contains(QStringLiteral("not set..")));

    // Secrets by key, and by the name of the item registered under the key.
    const char* secretKeys[] = {"GatewayPassword", "password 51", "BinarySalt", "GatewayEncryptedOtpCookie", "pw"};
    // Keys naming a password, salt or cookie are masked. So is "pw", only because its registered
    // item is named ClearTextPassword. The value itself comes back whole; only the log shows
    // "****".
    for (const char* key : secretKeys) {
        log.clear();
        m_items.setValue(QString::fromLatin1(key), TypeString, QStringLiteral("hunter2"), true, 0);
        EXPECT_EQ(m_items.value(QString::fromLatin1(key)), QStringLiteral("hunter2"));
        EXPECT_FALSE(log.contains(QStringLiteral("hunter2"))) << key;
        EXPECT_TRUE(log.contains(QStringLiteral("\"****\""))) << key;
    }
}

// An Items with no registry loaded starts empty. Setting any non-empty signature text makes
// hasSignature true.
TEST(Items, NewItemSetIsEmpty) {
    Items items;
    EXPECT_EQ(items.itemCount(), 0);
    EXPECT_EQ(items.valueCount(), 0);
    EXPECT_TRUE(items.fileName().isEmpty());
    EXPECT_TRUE(items.signature().isEmpty());
    EXPECT_FALSE(items.hasSignature());
    EXPECT_EQ(items.signerChain(), nullptr);
    EXPECT_FALSE(items.exchangedAddresses());
    items.setSignature(QStringLiteral("AQID"));
    EXPECT_TRUE(items.hasSignature());
    items.freeSignerChain(); // nothing to free
}

} // namespace
