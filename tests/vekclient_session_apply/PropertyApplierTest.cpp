// The property applier against the testbed's stand-in control: every name of every group reaches
// the setter of the right interface with the converted text (checked in the stand-in's property
// log), the registry's rules (unused, unstored, virtual, "vek", unknown names), "Server" with a
// port, the client's own drive and device lists, missing interfaces, and secrets kept out of the
// client's log and wiped from the BSTRs that carried them.
#include "ApplyTestSupport.h"
#include "StandInSupport.h"
#include "UtilTestSupport.h"

#include "app/control/RdpControlLibrary.h"
#include "app/credentials/SecretText.h"
#include "app/settings/SettingTypes.h"
#include "session/apply/AxPropertyApplier.h"
#include "app/com/BStr.h"

#include <algorithm>

using standintest::StandInSession;

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

class PropertyApplierTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any SetUp, so the application exists before a control
    // is loaded.
    static void SetUpTestSuite() { standintest::EnsureApplication(); }
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs against a control
        // that did not load.
        ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
        // The applier gets the client and the three other interfaces exactly as the library
        // exposes them; a null one is allowed, and MissingInterfacesAreSkipped covers that case.
        EXPECT_EQ(S_OK, applier.attach(library.client(), library.nonScriptable(), library.remoteProgram(),
                                       library.redirectionInfo()));
        applier.setSettings(&settings);
    }
    void TearDown() override
    {
        // The applier lets go of its interfaces first, while the library that gave them out is
        // still loaded; unloading first would leave it holding pointers into freed code.
        applier.release();
        library.unload();
    }
    // The stand-in's lines since the mark.
    std::vector<std::string> linesSince(size_t mark) const
    {
        // The whole log is copied on each call, and the mark is the log's size taken before the
        // call under test.
        std::vector<std::string> all = session.Lines();
        // min clamps the mark, so a mark past the end yields an empty list rather than a bad
        // iterator; for example, a mark of 10 against 7 lines gives nothing.
        return std::vector<std::string>(all.begin() + std::min(mark, all.size()), all.end());
    }
    std::vector<std::string> puts(size_t mark) const { return LinesStarting(linesSince(mark), "put "); }

    StandInSession session{L"applier"};
    RdpControlLibrary library;
    AxPropertyApplier applier;
    GovaConfig::Items settings;
};

// Decides which text a test sends and what the put line should show; None marks a name the applier
// recognises but sets nothing for.
enum Kind { Int, Uint, Bool, Str, None };

struct GroupName {
    int group;
    const char* name;
    Kind kind;
    // For example, "UseMultiMon" is applied through the setter "UseMultimon", and the expected put
    // line uses the member's spelling.
    const char* member; // the setter's property when it differs from the name
};

// Every name of the nine groups, as the control's setters take them.
const GroupName kGroupNames[] = {
    {1, "DesktopWidth", Int}, {1, "DesktopHeight", Int}, {1, "ColorDepth", Int}, {1, "Domain", Str},
    {1, "UserName", Str}, {1, "DisconnectedText", Str}, {1, "ConnectingText", Str}, {1, "FullScreenTitle", Str},
    {1, "ConnectedStatusText", Str}, {1, "StartConnected", Int}, {1, "FullScreen", Bool},
    {2, "ConnectionBarText", Str}, {2, "AllowCredentialSaving", Bool}, {2, "AllowPromptingForCredentials", Bool},
    {2, "DisableConnectionBar", Bool}, {2, "UseMultiMon", Bool, "UseMultimon"}, {2, "ClearTextPassword", Str},
    {2, "ShowRedirectionWarningDialog", Bool}, {2, "UIParentWindowHandle", None}, {2, "PromptForCredentials", Bool},
    {2, "NegotiateSecurityLayer", Bool}, {2, "EnableCredSspSupport", Bool}, {2, "RedirectDynamicDrives", Bool},
    {2, "RedirectDynamicDevices", Bool}, {2, "WarnAboutSendingCredentials", Bool},
    {2, "WarnAboutClipboardRedirection", Bool}, {2, "RedirectionWarningType", Int}, {2, "MarkRdpSettingsSecure", Bool},
    {2, "PublisherCertificateChain", None}, {2, "WarnAboutPrinterRedirection", Bool},
    {2, "PromptForCredsOnClient", Bool}, {2, "LaunchedViaClientShellInterface", Bool}, {2, "TrustedZoneSite", Bool},
    {2, "DisableRemoteAppCapsCheck", Bool}, {2, "WarnAboutDirectXRedirection", Bool}, {2, "BinaryPassword", Str},
    {2, "BinarySalt", Str}, {2, "PortablePassword", Str}, {2, "PortableSalt", Str},
    {3, "Compress", Int}, {3, "BitmapPeristence", Int}, {3, "allowBackgroundInput", Int}, {3, "IconIndex", Int},
    {3, "ContainerHandledFullScreen", Int}, {3, "DisableRdpdr", Int}, {3, "AcceleratorPassthrough", Int},
    {3, "ShadowBitmap", Int}, {3, "RDPPort", Int}, {3, "DisableCtrlAltDel", Int}, {3, "EnableWindowsKey", Int},
    {3, "HotKeyFullScreen", Int}, {3, "HotKeyCtrlEsc", Int}, {3, "HotKeyAltEsc", Int}, {3, "HotKeyAltTab", Int},
    {3, "HotKeyAltShiftTab", Int}, {3, "HotKeyAltSpace", Int}, {3, "HotKeyCtrlAltDel", Int},
    {3, "BitmapCacheSize", Int}, {3, "BitmapVirtualCacheSize", Int}, {3, "CachePersistenceActive", Int},
    {3, "keepAliveInterval", Int}, {3, "shutdownTimeout", Int}, {3, "overallConnectionTimeout", Int},
    {3, "singleConnectionTimeout", Int}, {3, "BitmapPersistence", Int}, {3, "MinutesToIdleTimeout", Int},
    {3, "BitmapVirtualCache16BppSize", Int}, {3, "BitmapVirtualCache24BppSize", Int}, {3, "PerformanceFlags", Int},
    {3, "DoubleClickDetect", Int}, {3, "MaximizeShell", Int}, {3, "MaxReconnectAttempts", Int},
    {3, "BitmapVirtualCache32BppSize", Int},
    {3, "AuthenticationLevel", Uint}, {3, "AudioRedirectionMode", Uint}, {3, "AudioQualityMode", Uint},
    {3, "NetworkConnectionType", Uint}, {3, "SuperPanAccelerationFactor", Uint}, {3, "VideoPlaybackMode", Uint},
    {3, "ConnectToServerConsole", Bool}, {3, "SmartSizing", Bool}, {3, "DisplayConnectionBar", Bool},
    {3, "PinConnectionBar", Bool}, {3, "GrabFocusOnConnect", Bool}, {3, "RedirectDrives", Bool},
    {3, "RedirectPrinters", Bool}, {3, "RedirectPorts", Bool}, {3, "RedirectSmartCards", Bool},
    {3, "EnableAutoReconnect", Bool}, {3, "ConnectionBarShowMinimizeButton", Bool},
    {3, "ConnectionBarShowRestoreButton", Bool}, {3, "RedirectClipboard", Bool},
    {3, "ConnectionBarShowPinButton", Bool}, {3, "PublicMode", Bool}, {3, "RedirectDevices", Bool},
    {3, "RedirectPOSDevices", Bool}, {3, "ConnectToAdministerServer", Bool}, {3, "RelativeMouseMode", Bool},
    {3, "AudioCaptureRedirectionMode", Bool}, {3, "EnableSuperPan", Bool}, {3, "RedirectDirectX", Bool},
    {3, "KeyBoardLayoutStr", Str}, {3, "PluginDlls", Str}, {3, "IconFile", Str}, {3, "ClearTextPassword", Str},
    {3, "LoadBalanceInfo", Str}, {3, "AuthenticationServiceClass", Str}, {3, "PCB", Str},
    {4, "FullScreen", Int}, {4, "KeyboardHookMode", Int}, {4, "StartProgram", Str}, {4, "WorkDir", Str},
    {4, "AudioRedirectionMode", Int},
    {5, "PublicMode", Bool}, {5, "RdpFileContents", Str},
    {6, "GatewayHostname", Str}, {6, "GatewayUsageMethod", Uint}, {6, "GatewayProfileUsageMethod", Uint},
    {6, "GatewayCredsSource", Uint}, {6, "GatewayUserSelectedCredsSource", Uint}, {6, "GatewayCredSharing", Uint},
    {6, "GatewayPreAuthRequirement", Uint}, {6, "GatewayPreAuthServerAddr", Str}, {6, "GatewaySupportUrl", Str},
    {6, "GatewayEncryptedOtpCookie", Str}, {6, "GatewayEncryptedOtpCookieSize", Uint}, {6, "GatewayUsername", Str},
    {6, "GatewayDomain", Str}, {6, "GatewayPassword", Str},
    {7, "RemoteProgramMode", Bool},
    {8, "UseRedirectionServerName", Bool},
};

const char* const kTags[] = {"", "rdp", "nsc", "adv", "sec", "she", "tra", "rpr", "pri"};

// The properties the stand-in logs as their length only.
bool StandInMasks(const std::string& name)
{
    for (const char* secret : {"ClearTextPassword", "PortablePassword", "BinaryPassword", "GatewayPassword",
                               "GatewayEncryptedOtpCookie"})
        if (name == secret)
            return true;
    return false;
}

TEST_F(PropertyApplierTest, EveryNameReachesTheSetterOfItsGroupsInterface)
{
    // Counts rows per group, indexed 1 to 8 like kTags; slot 0 stays 0.
    int counts[9] = {};
    for (const GroupName& g : kGroupNames) {
        SCOPED_TRACE(std::string(kTags[g.group]) + " " + g.name);
        ++counts[g.group];
        // "7" is used for integers, unsigned values and booleans alike; since only "0" is false, a
        // boolean "7" is expected as -1.
        const QString text = g.kind == Str ? QStringLiteral("t") : QStringLiteral("7");
        // The mark is taken before each call, so only this call's puts are compared.
        const size_t mark = session.Lines().size();
        const HRESULT hr = applier.applyToGroup(g.group, QLatin1String(g.name), text);
        const std::vector<std::string> written = puts(mark);
        // A recognised name with no setter returns E_FAIL and writes no put; the loop moves on
        // without the value checks.
        if (g.kind == None) {
            EXPECT_EQ(E_FAIL, hr) << "recognised, nothing set";
            EXPECT_TRUE(written.empty());
            continue;
        }
        EXPECT_EQ(S_OK, hr);
        std::string value = g.kind == Str ? "t" : g.kind == Bool ? "-1" : "7";
        if (g.kind == Str && StandInMasks(g.name))
            value = "<1 chars>"; // the stand-in's own mask
        // The secured FullScreen is clamped to 0 or 1, so "7" becomes "1"; group 1's FullScreen is
        // a boolean and shows -1.
        if (std::string(g.name) == "FullScreen" && g.group == 4)
            value = "1"; // the secured FullScreen is 0 or 1
        const std::string member = g.member ? g.member : g.name;
        // One name leads to exactly one setter call; a second put or none at all stops this row at
        // once.
        ASSERT_EQ(1u, written.size());
        EXPECT_EQ("put " + std::string(kTags[g.group]) + " " + member + "=" + value, written[0]);
    }
    // Counted from the table: group 1 has 11 rows, group 3 has 69, and so on. Adding or dropping a
    // row changes a count and fails here.
    const int expected[9] = {0, 11, 28, 69, 5, 2, 14, 1, 1}; // group 1 also has "Server" (below)
    for (int group = 1; group <= 8; ++group)
        EXPECT_EQ(expected[group], counts[group]) << "group " << group;

    // Names are exact and case-sensitive; a name of another group is unknown here.
    for (const auto& unknown : {std::make_pair(1, "desktopwidth"), std::make_pair(3, "FullScreen"),
                                std::make_pair(4, "PluginDlls"), std::make_pair(8, "RemoteProgramMode")}) {
        // Records the client's log so the "Not implemented" line for each refused name can be
        // checked.
        LogRecorder log;
        const size_t mark = session.Lines().size();
        // "desktopwidth" fails only because of its case, "FullScreen" is known to groups 1 and 4
        // but not 3, and "PluginDlls" and "RemoteProgramMode" belong to groups 3 and 7.
        EXPECT_EQ(E_FAIL, applier.applyToGroup(unknown.first, QLatin1String(unknown.second), QStringLiteral("1")));
        EXPECT_TRUE(puts(mark).empty()) << unknown.second;
        EXPECT_TRUE(log.contains(QStringLiteral("Not implemented: \"%1\"").arg(QLatin1String(unknown.second))))
            << log.text().toStdString();
    }
    // The product's own interface is never applied.
    const size_t mark = session.Lines().size();
    // The product's own group reports success but reaches no setter, even with a name group 1
    // would accept.
    EXPECT_EQ(S_OK, applier.applyToGroup(GovaConfig::InterfaceVek, QStringLiteral("DesktopWidth"), QStringLiteral("1")));
    EXPECT_TRUE(puts(mark).empty());
}

TEST_F(PropertyApplierTest, TextConversions)
{
    struct Case {
        int group;
        const char* name;
        const char* text;
        const char* logged;
    };
    // Worked limits: "2147483648" is one past the largest int, so it gives 0 instead of wrapping;
    // 4294967295 is the largest unsigned value and passes, while 4294967296 and "-1" give 0.
    const Case cases[] = {
        // boolean: only "0" is false
        {3, "SmartSizing", "0", "put adv SmartSizing=0"},
        {3, "SmartSizing", "false", "put adv SmartSizing=-1"},
        {3, "SmartSizing", "", "put adv SmartSizing=-1"},
        {3, "SmartSizing", "1", "put adv SmartSizing=-1"},
        // integer: no number gives 0
        {3, "Compress", "abc", "put adv Compress=0"},
        {3, "Compress", "-12", "put adv Compress=-12"},
        {3, "Compress", "2147483648", "put adv Compress=0"},
        {3, "Compress", "", "put adv Compress=0"},
        // unsigned: no number or out of range gives 0
        {6, "GatewayUsageMethod", "4294967295", "put tra GatewayUsageMethod=4294967295"},
        {6, "GatewayUsageMethod", "-1", "put tra GatewayUsageMethod=0"},
        {6, "GatewayUsageMethod", "4294967296", "put tra GatewayUsageMethod=0"},
        {3, "AuthenticationLevel", "abc", "put adv AuthenticationLevel=0"},
        // the secured FullScreen: 0 for "0", else 1
        {4, "FullScreen", "0", "put sec FullScreen=0"},
        {4, "FullScreen", "5", "put sec FullScreen=1"},
        // string as it is
        {1, "Domain", " a b ", "put rdp Domain= a b "},
    };
    for (const Case& c : cases) {
        const size_t mark = session.Lines().size();
        EXPECT_EQ(S_OK, applier.applyToGroup(c.group, QLatin1String(c.name), QLatin1String(c.text))) << c.text;
        const std::vector<std::string> written = puts(mark);
        // Each conversion, including a failed parse, still writes exactly one put with the
        // converted value.
        ASSERT_EQ(1u, written.size()) << c.name << " " << c.text;
        EXPECT_EQ(c.logged, written[0]);
    }
}

TEST_F(PropertyApplierTest, ServerWithAndWithoutAPort)
{
    struct Case {
        const char* text;
        std::vector<std::string> logged;
    };
    // The text is split at the first colon: the host goes to rdp Server and the rest to adv
    // RDPPort, which is put even when it parses to 0; without a colon no port is set.
    const Case cases[] = {
        {"h:3390", {"put rdp Server=h", "put adv RDPPort=3390"}},
        {"host.example", {"put rdp Server=host.example"}},
        {"h:x", {"put rdp Server=h", "put adv RDPPort=0"}},
        {"h:1:2", {"put rdp Server=h", "put adv RDPPort=0"}}, // after the first colon: "1:2" is no number
    };
    for (const Case& c : cases) {
        const size_t mark = session.Lines().size();
        EXPECT_EQ(S_OK, applier.applyClient(QStringLiteral("Server"), QLatin1String(c.text))) << c.text;
        EXPECT_EQ(c.logged, puts(mark)) << c.text;
    }
    // A refused server sets no port.
    session.SetFaults(L"fail=put_Server");
    const size_t mark = session.Lines().size();
    EXPECT_EQ(E_FAIL, applier.applyClient(QStringLiteral("Server"), QStringLiteral("h:3390")));
    // Only the adv lines are checked: after a failed Server put, no port is written.
    EXPECT_TRUE(LinesStarting(linesSince(mark), "put adv").empty());
}

// The registry's part: which item a property finds, which value it takes, and when nothing happens.
TEST_F(PropertyApplierTest, RegisteredItemsStoredValuesAndTheirExceptions)
{
    // One category of ordinary items and one virtual item; "RedirectDrives" is both the virtual's
    // name and the key of the adv carrier AllDrivesAdv.
    settings.loadRegistryText(QStringLiteral(
        ":Category:Test\n"
        "Server:full address:s:rdp:1::Computer\n"
        "SmartSizing:smart sizing:i:adv:1:truefalse:Scale\n"
        "Compress:compression:i:adv:1:default=1,auto=1:Compress\n"
        "PinConnectionBar:pin bar:i:adv:1:unused:Unused item\n"
        "VEKThing:DesktopWidth:i:vek:1::Own setting\n"
        "RogueName:rogue:i:rdp:1::Unknown to its group\n"
        "AllDrivesAdv:RedirectDrives:i:adv:1:truefalse:Carrier\n"
        ":Virtuals\n"
        "RedirectDrives:redirect all drives:i:1:truefalse:Virtual\n"));
    // Values are stored under the keys, that is, the second field of each line; "compression" gets
    // no value, so Compress has nothing stored to apply.
    for (const auto& kv : {std::make_pair("full address", "srv:4000"), std::make_pair("smart sizing", "false"),
                           std::make_pair("pin bar", "1"), std::make_pair("DesktopWidth", "800"),
                           std::make_pair("rogue", "1"), std::make_pair("redirect all drives", "0")})
        settings.setValue(QLatin1String(kv.first), GovaConfig::TypeString, QLatin1String(kv.second));

    struct Case {
        const char* what;
        bool byKey;
        const char* property;
        const char* key;
        HRESULT hr;
        std::vector<std::string> logged;
    };
    // Every no-op case reports S_OK. Only RogueName, a registered item whose rdp group has no such
    // name, fails. Server by name takes "srv:4000" through the same host and port split as
    // applyClient.
    const Case cases[] = {
        {"by name", false, "Server", "", S_OK, {"put rdp Server=srv", "put adv RDPPort=4000"}},
        {"by key", true, "SmartSizing", "smart sizing", S_OK, {"put adv SmartSizing=-1"}},
        {"default and auto texts are not stored values", false, "Compress", "", S_OK, {}},
        {"unused item by name", false, "PinConnectionBar", "", S_OK, {}},
        {"unused item by key", true, "PinConnectionBar", "pin bar", S_OK, {}},
        {"no registered item", false, "NoSuchProperty", "", S_OK, {}},
        {"no item for the key", true, "SmartSizing", "no such key", S_OK, {}},
        {"the product's own interface", true, "DesktopWidth", "DesktopWidth", S_OK, {}},
        {"a name its group does not know", false, "RogueName", "", E_FAIL, {}},
        {"a virtual item applied through the carrier's interface", false, "RedirectDrives", "", S_OK,
         {"put adv RedirectDrives=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = session.Lines().size();
        // applyKey looks the item up by both property and key, while apply uses the property name
        // alone.
        const HRESULT hr = c.byKey ? applier.applyKey(QLatin1String(c.property), QLatin1String(c.key))
                                   : applier.apply(QLatin1String(c.property));
        EXPECT_EQ(c.hr, hr);
        EXPECT_EQ(c.logged, puts(mark));
    }
}

TEST_F(PropertyApplierTest, DriveAndDeviceListsOfTheClientsOwn)
{
    // The stand-in offers drives C: and D: and two devices (VEK_MSTSCAX_DRIVES/DEVICES).
    session.SetVariable(L"VEK_MSTSCAX_DRIVES", L"C:;D:;E:");
    // Each device entry's first field is the instance identifier that VEKRedirectDevices names.
    session.SetVariable(L"VEK_MSTSCAX_DEVICES", L"USB\\1|Stick|Disk;HID\\2|Pad|Input");
    // Reads each drive's RedirectionState back from the control's collection, turning nonzero into
    // '1', so the check looks at the drives and not at the log.
    auto driveStates = [this] {
        std::string states;
        vekhost::ComPtr<IMsRdpDriveCollection> drives;
        EXPECT_EQ(S_OK, library.nonScriptable()->get_DriveCollection(drives.Put()));
        ULONG count = 0;
        drives->get_DriveCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            vekhost::ComPtr<IMsRdpDrive> drive;
            VARIANT_BOOL on = VARIANT_FALSE;
            drives->get_DriveByIndex(i, drive.Put());
            drive->get_RedirectionState(&on);
            states += on ? '1' : '0';
        }
        return states;
    };
    struct Case {
        const char* text;
        const char* states;
        bool dynamicSet;
    };
    // Each call sets every drive: after "C:;E:;DynamicDrives" leaves C: and E: on, "c:" yields
    // "000". "*" also turns on dynamic drives, and so does the DynamicDrives token.
    const Case cases[] = {
        {"*", "111", true},
        {"C:", "100", false},
        {"D:", "010", false},
        {"C:;E:;DynamicDrives", "101", true},
        {"c:", "000", false}, // names compare case-sensitively
        {"", "000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t mark = session.Lines().size();
        EXPECT_EQ(S_OK, applier.applyOwn(QStringLiteral("VEKRedirectDrives"), QLatin1String(c.text)));
        EXPECT_EQ(c.states, driveStates());
        // RedirectDynamicDrives is put at most once per call, and only when it is asked for.
        const std::vector<std::string> dynamic = LinesStarting(linesSince(mark), "put nsc RedirectDynamicDrives=");
        EXPECT_EQ(c.dynamicSet ? 1u : 0u, dynamic.size());
        if (!dynamic.empty()) {
            EXPECT_EQ("put nsc RedirectDynamicDrives=-1", dynamic[0]) << "never switched off here";
        }
    }

    // Devices by their instance identifier.
    size_t mark = session.Lines().size();
    // The devices come in listed order: USB\1 is not named and is set off, HID\2 is set on, and
    // the DynamicDevices token adds the nsc put last.
    EXPECT_EQ(S_OK, applier.applyOwn(QStringLiteral("VEKRedirectDevices"), QStringLiteral("HID\\2;DynamicDevices")));
    std::vector<std::string> lines = linesSince(mark);
    EXPECT_EQ((std::vector<std::string>{"put dev RedirectionState=0", "put dev RedirectionState=-1",
                                        "put nsc RedirectDynamicDevices=-1"}),
              LinesStarting(lines, "put "));
    // An unknown own name fails without touching anything; a refused collection is reported.
    mark = session.Lines().size();
    // The own-name check comes before any collection is touched, so no put is written.
    EXPECT_EQ(E_FAIL, applier.applyOwn(QStringLiteral("VEKRedirectPrinters"), QStringLiteral("*")));
    EXPECT_TRUE(puts(mark).empty());
    // The fault makes get_DriveCollection fail, and the applier reports E_FAIL instead of skipping
    // the drives.
    session.SetFaults(L"fail=get_DriveCollection");
    EXPECT_EQ(E_FAIL, applier.applyOwn(QStringLiteral("VEKRedirectDrives"), QStringLiteral("*")));
}

TEST_F(PropertyApplierTest, MissingInterfacesAreSkipped)
{
    // Nothing is attached, so every interface pointer is null, but the applier has settings.
    AxPropertyApplier empty;
    GovaConfig::Items none;
    empty.setSettings(&none);
    // Tries the first settable name of each group and breaks, since one name is enough to show a
    // null interface gives E_POINTER.
    for (int group = 1; group <= 8; ++group) {
        for (const GroupName& g : kGroupNames) {
            if (g.group != group || g.kind == None)
                continue;
            EXPECT_EQ(E_POINTER, empty.applyToGroup(group, QLatin1String(g.name), QStringLiteral("1"))) << g.name;
            break;
        }
    }
    EXPECT_EQ(E_POINTER, empty.applyClient(QStringLiteral("Server"), QStringLiteral("h:1")));
    EXPECT_EQ(E_POINTER, empty.applyOwn(QStringLiteral("VEKRedirectDrives"), QStringLiteral("*")));
    // With settings but no registered "Server" item, apply finds nothing to do and returns S_OK
    // before it needs an interface.
    EXPECT_EQ(S_OK, empty.apply(QStringLiteral("Server")));
    AxPropertyApplier noSettings;
    // With no settings pointer at all, apply fails with E_POINTER.
    EXPECT_EQ(E_POINTER, noSettings.apply(QStringLiteral("Server")));
    // A control without the optional interfaces: the rest is still held.
    session.SetFaults(L"nooptional");
    RdpControlLibrary partial;
    ASSERT_TRUE(partial.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
    AxPropertyApplier some;
    some.attach(partial.client(), partial.nonScriptable(), partial.remoteProgram(), partial.redirectionInfo());
    EXPECT_EQ(nullptr, some.nonScriptable());
    EXPECT_EQ(nullptr, some.preferredRedirection());
    EXPECT_NE(nullptr, some.advanced());
    // Only the missing interface refuses a call; the advanced interface attached beside it still
    // works.
    EXPECT_EQ(E_POINTER, some.applyNonScriptable(QStringLiteral("PromptForCredentials"), QStringLiteral("1")));
    EXPECT_EQ(S_OK, some.applyAdvanced(QStringLiteral("SmartSizing"), QStringLiteral("1")));
    // The fixture only tears down its own control, so this local pair is released here, applier
    // before library, for the same reason as in TearDown.
    some.release();
    partial.unload();
}

// The texts of passwords, salts and cookies never reach the client's log, and the BSTR that carried
// one is wiped before it is freed.
std::vector<std::wstring>* g_released = nullptr;
// The hook installed in place of the secret-BSTR release: it copies the text, wipes it, checks
// that each unit is zero, then frees it and nulls the caller's reference.
void RecordingRelease(BSTR& text)
{
    // SysStringLen gives the whole length without relying on a terminator, and the copy is taken
    // before the wipe.
    g_released->push_back(std::wstring(text, SysStringLen(text)));
    wipeBstr(text);
    const std::wstring after(text, SysStringLen(text));
    // Reading again by length after wipeBstr shows that every unit was overwritten, not just the
    // first.
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](wchar_t c) { return c == 0; }));
    SysFreeString(text);
    text = nullptr;
}

TEST_F(PropertyApplierTest, SecretsAreMaskedInTheLogAndWipedFromTheirBstrs)
{
    // g_released must point at a live vector for as long as the hook is installed; both are
    // cleared before the vector goes out of scope.
    std::vector<std::wstring> released;
    g_released = &released;
    setSecretBstrRelease(&RecordingRelease);
    LogRecorder log;
    const struct {
        int group;
        const char* name;
    } secrets[] = {{3, "ClearTextPassword"}, {2, "ClearTextPassword"}, {2, "BinaryPassword"}, {2, "BinarySalt"},
                   {2, "PortablePassword"}, {2, "PortableSalt"}, {6, "GatewayPassword"},
                   {6, "GatewayEncryptedOtpCookie"}};
    // Each secret's text contains "s3cr3t", so a single search of the log finds a leak of any of
    // them.
    for (const auto& s : secrets)
        EXPECT_EQ(S_OK, applier.applyToGroup(s.group, QLatin1String(s.name), QStringLiteral("s3cr3t-%1").arg(s.name)));
    // The user name is not a secret: it is logged in full and its BSTR does not go through the
    // hook.
    EXPECT_EQ(S_OK, applier.applyToGroup(1, QStringLiteral("UserName"), QStringLiteral("visible-user")));
    setSecretBstrRelease(nullptr);
    g_released = nullptr;

    const QString text = log.text();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("adv:ClearTextPassword=****")));
    EXPECT_TRUE(text.contains(QStringLiteral("rns:BinarySalt=****")));
    EXPECT_TRUE(text.contains(QStringLiteral("tra:GatewayEncryptedOtpCookie=****")));
    EXPECT_TRUE(text.contains(QStringLiteral("rdp:UserName=visible-user")));
    // Eight released texts match the eight secrets, so the user name's BSTR never reached the
    // hook.
    ASSERT_EQ(8u, released.size()) << "each secret's BSTR went through the wiping release, the user name's not";
    // Releases come in application order: the first and last entries match the first and last
    // secrets applied.
    EXPECT_EQ(L"s3cr3t-ClearTextPassword", released[0]);
    EXPECT_EQ(L"s3cr3t-GatewayEncryptedOtpCookie", released[7]);
}

} // namespace
