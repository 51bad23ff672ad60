// The description file the client ships (copied beside the programs) against what the rest of the
// client relies on: the keys the hooks, the session window and the dialogs read, the signable
// keys with their letters, the choice orders the dialogs map to positions, and bound widgets.
#include "LogCapture.h"

#include "app/settings/Items.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <windows.h>

using namespace GovaConfig;

namespace {

// GetModuleFileNameW with a null module gives the running test program's path. Everything up to
// and including the last backslash is kept, and extrasettings.dat is appended, so the file is read
// from beside the program.
QString shippedFile() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const QString program = QString::fromWCharArray(path, static_cast<int>(length));
    return program.left(program.lastIndexOf(QLatin1Char('\\')) + 1) + QStringLiteral("extrasettings.dat");
}

// The shipped file is loaded once for the whole suite into a shared registry, and the log lines of
// that load are kept. Every test reads the same registry and must not change it.
// LoadsWithoutRejectedLines is where a failed load is reported; the other tests then fail on items
// that are missing.
class ShippedFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_registry = new Registry;
        // The capture lives only inside SetUpTestSuite, so it records just the load's messages.
        // Its lines are copied out before it goes out of scope.
        LogCapture log;
        s_loaded = s_registry->loadRegistry(shippedFile());
        s_log = new QStringList(log.lines());
    }
    static void TearDownTestSuite() {
        delete s_registry;
        delete s_log;
    }
    // The look-up goes by value key, so it accepts a file key such as "full address" as well as a
    // generated key such as "_PerformanceFlags_adv".
    RegistrationItem* byKey(const char* key) const { return s_registry->findByValueKey(QString::fromLatin1(key)); }
    // The numbers come out in stored order, so comparing the list checks the order as well as the
    // members.
    QList<int> choiceNumbers(const RegistrationItem* item) const {
        QList<int> numbers;
        for (int i = 0; i < item->choiceCount(); ++i)
            numbers << item->choice(i)->number();
        return numbers;
    }

    // Raw pointers are created in SetUpTestSuite and deleted in TearDownTestSuite; they are null
    // before the suite starts.
    static Registry* s_registry;
    static bool s_loaded;
    static QStringList* s_log;
};
Registry* ShippedFile::s_registry = nullptr;
bool ShippedFile::s_loaded = false;
QStringList* ShippedFile::s_log = nullptr;

TEST_F(ShippedFile, LoadsWithoutRejectedLines) {
    ASSERT_TRUE(s_loaded) << shippedFile().toStdString();
    // Besides a successful load, the file must give more than 100 items. The log may hold no
    // "ignoring" or "unknown option" lines, so a line the loader rejects or an option it does not
    // know fails here with the full log attached.
    EXPECT_GT(s_registry->itemCount(), 100);
    EXPECT_TRUE(s_log->filter(QStringLiteral("ignoring")).isEmpty()) << s_log->join('\n').toStdString();
    EXPECT_TRUE(s_log->filter(QStringLiteral("unknown option")).isEmpty()) << s_log->join('\n').toStdString();
}

TEST_F(ShippedFile, EveryKeyTheClientReadsIsRegistered) {
    // Each key must resolve through findByValueKey. A key absent from the file, or spelled with
    // another case or spacing, makes byKey return null, and the failure names the key.
    const char* keys[] = {
        // hooks
        "gatewayusagemethod", "gatewayprofileusagemethod", "VEKGatewayUsageMethod", "VEKGatewayBypassLocal",
        "screen mode", "desktopwidth", "desktopheight", "VEKResolution", "disable wallpaper",
        "disable full window drag", "disable menu anims", "disable themes", "disable cursor setting",
        "allow font smoothing", "allow desktop composition", "_PerformanceFlags_adv", "drivestoredirect",
        "RedirectDrives", "RedirectDynamicDrives", "remoteapplicationmode", "_connection type",
        "remoteapplicationprogram", "VEKSeamlessMode", "alternate shell", "plugindll", "VEKStartProgram",
        "remoteapplicationcmdline", "enablecredsspsupport", "full address", "AllowCredentialSaving",
        "prompt for credentials", "username", "bitmapcachepersistenable", "PublicMode", "use multimon",
        "span monitors", "shell working directory", "alternate full address",
        // start-up, command line, session window
        "VEKAutoStartOptions", "ConnectToAdministerServer", "domain", "session bpp", "displayconnectionbar",
        "connection type", "VEKConnectionName", "audiomode", "audiocapturemode", "keyboardhook", "redirectprinters",
        "redirectclipboard", "redirectcomports", "redirectsmartcards", "remoteapplicationname",
        "authentication level", "gatewayhostname", "gatewaycredentialssource", "promptcredentialonce",
        "devicestoredirect", "VEKIcon", "VEKIconPath", "signature", "signscope",
        // dialogs
        "autoreconnection enabled",
    };
    for (const char* key : keys)
        EXPECT_TRUE(byKey(key)) << key;
}

TEST_F(ShippedFile, ProductSettingsAreTheClientsOwn) {
    for (const char* key : {"VEKResolution", "VEKGatewayUsageMethod", "VEKGatewayBypassLocal", "VEKSeamlessMode",
                            "VEKStartProgram", "VEKIcon", "VEKIconPath", "AllowCredentialSaving"}) {
        const RegistrationItem* item = byKey(key);
        ASSERT_TRUE(item) << key;
        // A product setting qualifies either by belonging to InterfaceVek or by carrying
        // FlagVirtual. FlagVirtual cannot be set from an option string, so it comes only from how
        // the file places the item.
        EXPECT_TRUE(item->interfaceIndex() == InterfaceVek || item->hasFlags(FlagVirtual)) << key;
    }
    const RegistrationItem* flags = s_registry->findByName(QStringLiteral("PerformanceFlags"));
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->interfaceIndex(), InterfaceAdv);
    // PerformanceFlags has no file key, so its value key is the generated form that the hooks
    // read.
    EXPECT_TRUE(flags->fileKey().isEmpty());
    EXPECT_EQ(flags->valueKey(), QStringLiteral("_PerformanceFlags_adv"));
}

// The session window applies these by name; the item's interface picks the control's setter group.
TEST_F(ShippedFile, ControlPropertiesByNameWithTheirInterface) {
    const struct {
        const char* name;
        int interfaceIndex;
    } cases[] = {
        {"EnableCredSspSupport", InterfaceRns},   {"UseMultiMon", InterfaceRns},
        {"PromptForCredentials", InterfaceRns},   {"PromptForCredsOnClient", InterfaceRns},
        {"UseRedirectionServerName", InterfacePri}, {"ConnectionBarText", InterfaceRns},
        {"HotKeyFullScreen", InterfaceAdv},       {"KeyBoardLayoutStr", InterfaceAdv},
        {"NegotiateSecurityLayer", InterfaceRns}, {"RedirectPOSDevices", InterfaceAdv},
        {"MinutesToIdleTimeout", InterfaceAdv},   {"MaxReconnectAttempts", InterfaceAdv},
        {"keepAliveInterval", InterfaceAdv},      {"shutdownTimeout", InterfaceAdv},
        {"overallConnectionTimeout", InterfaceAdv}, {"singleConnectionTimeout", InterfaceAdv},
        {"HotKeyCtrlEsc", InterfaceAdv},          {"HotKeyAltEsc", InterfaceAdv},
        {"HotKeyAltTab", InterfaceAdv},           {"HotKeyAltShiftTab", InterfaceAdv},
        {"HotKeyCtrlAltDel", InterfaceAdv},       {"HotKeyAltSpace", InterfaceAdv},
        {"PublicMode", InterfaceAdv},             {"ConnectToAdministerServer", InterfaceAdv},
        {"DesktopWidth", InterfaceRdp},           {"DesktopHeight", InterfaceRdp},
        {"PerformanceFlags", InterfaceAdv},       {"MaximizeShell", InterfaceAdv},
        {"DisconnectedText", InterfaceRdp},       {"ConnectingText", InterfaceRdp},
        {"ConnectedStatusText", InterfaceRdp},    {"PinConnectionBar", InterfaceAdv},
        {"ConnectionBarShowMinimizeButton", InterfaceAdv}, {"ConnectionBarShowRestoreButton", InterfaceAdv},
        {"ConnectionBarShowPinButton", InterfaceAdv}, {"DisableConnectionBar", InterfaceRns},
        {"VideoPlaybackMode", InterfaceAdv},      {"ShowRedirectionWarningDialog", InterfaceRns},
        {"GatewayUsername", InterfaceTra},        {"GatewayDomain", InterfaceTra},
    };
    for (const auto& c : cases) {
        const RegistrationItem* item = s_registry->findByName(QString::fromLatin1(c.name));
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->interfaceIndex(), c.interfaceIndex) << c.name;
        // The item's own value key must find it again. Another item whose file key equals this
        // value key would win the look-up and hide this item from anything that reads by key.
        EXPECT_EQ(s_registry->findByValueKey(item->valueKey()), item) << c.name << ": value key shadowed";
    }
    // Keys applied under a property name of another item: the key's own item picks the group.
    const struct {
        const char* key;
        int interfaceIndex;
    } keyed[] = {
        {"full address", InterfaceRdp},   {"username", InterfaceRdp},         {"domain", InterfaceRdp},
        {"session bpp", InterfaceRdp},    {"displayconnectionbar", InterfaceAdv}, {"connection type", InterfaceAdv},
        {"bitmapcachepersistenable", InterfaceAdv}, {"alternate shell", InterfaceSec},
        {"shell working directory", InterfaceSec},  {"audiomode", InterfaceAdv}, {"audiocapturemode", InterfaceAdv},
        {"keyboardhook", InterfaceSec},   {"redirectprinters", InterfaceAdv}, {"redirectclipboard", InterfaceAdv},
        {"redirectcomports", InterfaceAdv}, {"redirectsmartcards", InterfaceAdv},
        {"authentication level", InterfaceAdv}, {"gatewayhostname", InterfaceTra},
        {"gatewaycredentialssource", InterfaceTra}, {"gatewayusagemethod", InterfaceTra},
        {"gatewayprofileusagemethod", InterfaceTra}, {"promptcredentialonce", InterfaceTra},
        {"devicestoredirect", InterfaceUnk}, {"drivestoredirect", InterfaceUnk},
    };
    // These keys are reached by key rather than by name, and the group is taken from the interface
    // of the key's own item. InterfaceUnk is the expected group for the two redirect lists.
    for (const auto& k : keyed) {
        const RegistrationItem* item = byKey(k.key);
        ASSERT_TRUE(item) << k.key;
        EXPECT_EQ(item->interfaceIndex(), k.interfaceIndex) << k.key;
    }
}

TEST_F(ShippedFile, SignableKeysWithTheirLetters) {
    // Each prefix reads "key:letter:", so splitting on ':' gives the key, the type letter and an
    // empty tail.
    const char* prefixes[] = {
        "alternate full address:s:", "alternate shell:s:", "audiomode:i:", "authentication level:i:",
        "autoreconnection enabled:i:", "devicestoredirect:s:", "disableconnectionsharing:i:", "drivestoredirect:s:",
        "enablecredsspsupport:i:", "full address:s:", "gatewaycredentialssource:i:", "gatewayhostname:s:",
        "gatewayprofileusagemethod:i:", "gatewayusagemethod:i:", "loadbalanceinfo:s:", "negotiate security layer:i:",
        "pre-authentication server address:s:", "prompt for credentials:i:", "promptcredentialonce:i:",
        "remoteapplicationcmdline:s:", "remoteapplicationexpandcmdline:s:", "remoteapplicationexpandworkingdir:s:",
        "remoteapplicationfile:s:", "remoteapplicationfileextensions:s:", "remoteapplicationguid:s:",
        "remoteapplicationicon:s:", "remoteapplicationmode:i:", "remoteapplicationname:s:",
        "remoteapplicationprogram:s:", "redirectclipboard:i:", "redirectcomports:i:", "redirectdirectx:i:",
        "redirectdrives:i:", "redirectprinters:i:", "redirectsmartcards:i:", "redirectposdevices:i:",
        "require pre-authentication:i:", "server port:i:", "shell working directory:s:", "support url:s:",
        "use redirection server name:i:",
    };
    // The count check keeps the list at exactly 41 entries, so an entry dropped by mistake is
    // caught.
    ASSERT_EQ(sizeof prefixes / sizeof prefixes[0], 41u);
    QSet<QString> signableKeys;
    for (const char* prefix : prefixes) {
        const QStringList parts = QString::fromLatin1(prefix).split(QLatin1Char(':'));
        const RegistrationItem* item = s_registry->findByValueKey(parts[0]);
        ASSERT_TRUE(item) << prefix;
        // The match must come through the file key itself, not a generated value key, and the
        // item's type must give the listed letter.
        EXPECT_EQ(item->fileKey(), parts[0]) << prefix;
        EXPECT_EQ(typeLetter(item->type()), parts[1]) << prefix;
        EXPECT_TRUE(item->hasFlags(FlagSignable)) << prefix;
        signableKeys.insert(parts[0]);
    }
    // Nothing else is signable: a signscope could not name it.
    for (int i = 0; i < s_registry->itemCount(); ++i) {
        const RegistrationItem* item = s_registry->item(i);
        if (item->hasFlags(FlagSignable)) {
            EXPECT_TRUE(signableKeys.contains(item->fileKey())) << item->name().toStdString();
        }
    }
}

// Choices are compared in stored order because the dialogs map a control's position i to the
// item's choice i. Audiomode therefore shows 2 at position 0, and connection type's position 6
// holds number 7.
TEST_F(ShippedFile, ChoiceOrdersTheDialogsRelyOn) {
    const struct {
        const char* key;
        QList<int> numbers;
    } cases[] = {
        {"audiomode", {2, 1, 0}},                // radio buttons: do not play, remote, this computer
        {"audiocapturemode", {0, 1}},            // do not record, record
        {"VEKGatewayUsageMethod", {0, 2, 1}},    // automatic, specified, no gateway
        {"VEKResolution", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"connection type", {1, 2, 3, 4, 5, 6, 7}}, // index 6: no preset
        {"_connection type", {0, 1}},
        {"VEKSeamlessMode", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        const RegistrationItem* item = byKey(c.key);
        ASSERT_TRUE(item) << c.key;
        EXPECT_EQ(choiceNumbers(item), c.numbers) << c.key;
    }
    const RegistrationItem* resolution = byKey("VEKResolution");
    // Choice 12 of VEKResolution lines up with resolution table row 12, the -1x-1 row.
    EXPECT_EQ(resolution->choice(12)->text(), QStringLiteral("Full Screen"));
}

TEST_F(ShippedFile, ChoiceListsAreFilledAndNeverShifted) {
    for (int i = 0; i < s_registry->itemCount(); ++i) {
        const RegistrationItem* item = s_registry->item(i);
        const std::string name = item->name().toStdString();
        // Every choice item must have a filled list and must not be TrueFalse.
        if (item->hasFlags(FlagChoice)) {
            EXPECT_GT(item->choiceCount(), 0) << name << ": list " << item->choiceListId().toStdString();
            // The anonymous choice of a boolean would move every position by one.
            EXPECT_FALSE(item->hasFlags(FlagTrueFalse)) << name;
        }
        // Each file key belongs to one item; a second one would never be found.
        if (!item->fileKey().isEmpty()) {
            // Each non-empty file key must look up its own item; a later item with the same file
            // key would take the look-up instead.
            EXPECT_EQ(s_registry->findByValueKey(item->fileKey()), item) << name;
        }
    }
}

TEST_F(ShippedFile, BoundWidgetsAreManaged) {
    const char* checkBoxes[] = {
        "AllowCredentialSaving", "use multimon", "span monitors", "displayconnectionbar", "redirectprinters",
        "redirectclipboard", "disable wallpaper", "allow font smoothing", "allow desktop composition",
        "disable full window drag", "disable menu anims", "disable themes", "bitmapcachepersistenable",
        "autoreconnection enabled", "VEKStartProgram", "redirectsmartcards", "redirectcomports",
        "VEKGatewayBypassLocal", "promptcredentialonce",
    };
    const char* others[] = {
        "_connection type", "VEKSeamlessMode", "full address", "username", "VEKResolution", "session bpp",
        "keyboardhook", "remoteapplicationname", "alternate shell", "shell working directory",
        "remoteapplicationcmdline", "connection type", "authentication level", "audiomode", "audiocapturemode",
        "VEKGatewayUsageMethod", "gatewayhostname", "gatewaycredentialssource", "drivestoredirect",
        "devicestoredirect",
    };
    // A check box needs both FlagManaged and FlagTrueFalse, since hasFlags requires every listed
    // bit.
    for (const char* key : checkBoxes) {
        const RegistrationItem* item = byKey(key);
        ASSERT_TRUE(item) << key;
        EXPECT_TRUE(item->hasFlags(FlagManaged | FlagTrueFalse)) << key;
        // A widget shows a stored value, never a default: a bound boolean's default is an auto value.
        EXPECT_FALSE(item->hasFlags(FlagDefault)) << key;
    }
    // Other bound widgets need only FlagManaged.
    for (const char* key : others) {
        ASSERT_TRUE(byKey(key)) << key;
        EXPECT_TRUE(byKey(key)->hasFlags(FlagManaged)) << key;
    }
    // The Experience check boxes show the positive sense of negative settings.
    for (const char* key : {"disable wallpaper", "disable full window drag", "disable menu anims", "disable themes"})
        EXPECT_TRUE(byKey(key)->hasFlags(FlagInvert)) << key;
    // These check boxes start checked on a fresh connection, because their auto value is "1".
    for (const char* key : {"redirectprinters", "redirectclipboard", "displayconnectionbar",
                            "bitmapcachepersistenable", "autoreconnection enabled"}) {
        EXPECT_TRUE(byKey(key)->hasFlags(FlagAuto)) << key;
        EXPECT_EQ(byKey(key)->autoValue(), QStringLiteral("1")) << key;
    }
    // A combo box shows only a stored number that is one of its choices.
    for (const char* key : {"_connection type", "VEKSeamlessMode", "session bpp", "keyboardhook",
                            "authentication level", "connection type", "audiomode", "audiocapturemode",
                            "gatewaycredentialssource"}) {
        // The auto value is read with toInt, which gives 0 for text that is not a number. The
        // result must be one of the item's choice numbers, or the combo box would have no position
        // to show.
        const RegistrationItem* item = byKey(key);
        ASSERT_TRUE(item->hasFlags(FlagAuto)) << key;
        EXPECT_GE(item->indexOfChoiceNumber(item->autoValue().toInt()), 0) << key;
    }
}

TEST_F(ShippedFile, AutoValuesOfAFreshConnection) {
    // A separate Items object loads the file again, so the shared registry the other tests read
    // stays untouched.
    Items items;
    ASSERT_TRUE(items.loadRegistry(shippedFile()));
    // After the auto values are applied, connection type holds 7, _connection type holds 0 and
    // redirectclipboard holds 1.
    items.applyAutoValues();
    EXPECT_EQ(items.value(QStringLiteral("connection type")), QStringLiteral("7"));
    EXPECT_EQ(items.value(QStringLiteral("_connection type")), QStringLiteral("0"));
    EXPECT_EQ(items.value(QStringLiteral("redirectclipboard")), QStringLiteral("1"));
    EXPECT_EQ(items.value(QStringLiteral("screen mode")), QStringLiteral("1")); // default by name
    // Right after applyAutoValues, every stored value carries exactly the ValueAuto flag and no
    // other bit.
    for (int i = 0; i < items.valueCount(); ++i)
        EXPECT_EQ(items.valueAt(i)->flags, ValueAuto);
    // The hidden, value-key and unsaved items never reach the addable list.
    QList<AddableItem> addable;
    ASSERT_TRUE(items.addableItems(true, false, addable));
    for (const AddableItem& a : addable) {
        // No addable entry may be hidden or already hold a value. More than ten must remain, so
        // the list cannot pass by being empty.
        EXPECT_FALSE(a.second->hasFlags(FlagHide)) << a.second->name().toStdString();
        EXPECT_FALSE(items.isSet(a.second->valueKey()));
    }
    EXPECT_GT(addable.size(), 10);
}

} // namespace
