// The shell's settings: defaults, machine-wide values under per-user ones, what a reconnection
// reads again, the colour text, the zero-value name lists, and the reports of a connection that
// cannot be made. Writes HKLM: runs in its own Wine prefix.
#include "ShellTestSupport.h"

#include "ShellConfig.h"
#include "ShellPackets.h"
#include "ShellState.h"

#include <libcommon/PacketCodes.h>

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kShellKey[] = L"Software\\Quillmoor\\VEK-RemoteApp\\Shell";

// A connection that fails its Init, for the report test.
FactoryObject* CreateFailingConnection()
{
    RecordingConnection* connection = new RecordingConnection();
    connection->failInit = true;
    return connection;
}

// Registered before the factory's defaults, so "VirtualChannelServer" makes a recording
// connection in this program (the first registration of a name wins).
const bool g_registered = [] {
    Factory::Register("VirtualChannelServer", &RecordingConnection::Create);
    Factory::Register("FailingChannelServer", &CreateFailingConnection);
    return true;
}();

class ShellSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Touching g_registered makes each test fail at once if the registration lambda did not
        // run to completion.
        ASSERT_TRUE(g_registered);
        ResetShellStateForTests();
    }
    void TearDown() override
    {
        // The pointer is read before the reset so that the connection can still be deleted after
        // the shell state has been reset.
        Connection* connection = Shell().connection.load();
        ResetShellStateForTests();
        delete connection;
    }
    // This is null when no connection was made or when the connection is of another class.
    RecordingConnection* Recording() { return dynamic_cast<RecordingConnection*>(Shell().connection.load()); }

    RegistryKeyScope user{HKEY_CURRENT_USER, kShellKey};
    RegistryKeyScope machine{HKEY_LOCAL_MACHINE, kShellKey};
};

TEST_F(ShellSettingsTest, WithoutRegistryValuesTheDefaultsHold)
{
    LoadShellConfig();
    RecordingConnection* connection = Recording();
    ASSERT_NE(connection, nullptr) << "ConnectionType VirtualChannel gives the class VirtualChannelServer";
    EXPECT_STREQ(connection->Name().c_str(), "VEKWIN");
    // Mode 3 and packet version 4 are the defaults when no registry value sets them.
    EXPECT_EQ(connection->Mode(), 3u);
    EXPECT_EQ(connection->PacketVersion(), 4u);
    EXPECT_TRUE(connection->IsActive());
    const ShellSettings& settings = Shell().settings;
    EXPECT_EQ(settings.windowPollSleep, 150u);
    EXPECT_EQ(settings.windowPollSleepMin, 15u);
    EXPECT_EQ(settings.windowPollCpuSleep, 5u);
    EXPECT_EQ(settings.optimiseUpdates, 1u);
    EXPECT_EQ(settings.remoteAppGraceTime, 20u);
    EXPECT_EQ(Shell().startOptions, 0u);
    // 0xff00ff reads the same after the colour text's byte swap, so the default looks unchanged.
    EXPECT_EQ(Shell().backgroundColor, 0xff00ffu);
    // The first packet: PKT_NULL, header only.
    const std::vector<Bytes> sent = connection->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], EncodePacketBytes(PKT_NULL, {}));
}

TEST_F(ShellSettingsTest, PerUserValuesWinOverMachineWideOnesAndAReconnectionKeepsMachineWideValues)
{
    // The machine-wide values are all REG_SZ text, while the per-user ones mix REG_SZ and
    // REG_DWORD, so both value types are read.
    machine.SetString(L"WindowPollSleep", L"200");
    machine.SetString(L"WindowPollSleepMin", L"25");
    machine.SetString(L"ConnectionID", L"VEKLM");
    machine.SetString(L"LayeredWindowDefaultColor", L"0x102030");
    user.SetString(L"WindowPollSleep", L"300");
    user.SetDword(L"RemoteAppGraceTime", 45);
    user.SetString(L"AutoStartOptions", L"3");
    user.SetDword(L"OptimiseUpdates", 0);

    LoadShellConfig();
    ASSERT_NE(Recording(), nullptr);
    ShellSettings& settings = Shell().settings;
    // 300 comes from the user key and wins over the machine's 200, while WindowPollSleepMin is set
    // only machine-wide and so stays 25.
    EXPECT_EQ(settings.windowPollSleep, 300u);
    EXPECT_EQ(settings.windowPollSleepMin, 25u);
    EXPECT_EQ(settings.optimiseUpdates, 0u);
    EXPECT_EQ(settings.remoteAppGraceTime, 45u);
    EXPECT_EQ(Shell().startOptions, 3u);
    // "0x102030" is read with its bytes reversed: 10,20,30 becomes 0x302010.
    EXPECT_EQ(Shell().backgroundColor, 0x302010u);
    EXPECT_STREQ(Recording()->Name().c_str(), "VEKLM");

    // A reconnection: WindowPollSleep is read again; the other settings keep their values; the
    // machine-wide channel name stays.
    user.SetString(L"WindowPollSleep", L"400");
    // The changed machine value must not be picked up: only WindowPollSleep is read again.
    machine.SetString(L"WindowPollSleepMin", L"99");
    EXPECT_TRUE(ReloadShellConfig());
    EXPECT_TRUE(Shell().reconnected);
    // Two Init calls on the same object show that the reconnection reopens the existing connection
    // rather than making a new one.
    EXPECT_EQ(Recording()->inits, 2);
    EXPECT_EQ(settings.windowPollSleep, 400u);
    EXPECT_EQ(settings.windowPollSleepMin, 25u);
    EXPECT_STREQ(Recording()->Name().c_str(), "VEKLM");
    EXPECT_TRUE(Recording()->IsActive());
    // No PKT_NULL on a reconnection.
    EXPECT_EQ(Recording()->Sent().size(), 1u);
}

TEST_F(ShellSettingsTest, AFailedReopenLeavesTheConnectionInactive)
{
    LoadShellConfig();
    ASSERT_NE(Recording(), nullptr);
    // Init fails from now on, and the sent list is cleared so that the checks below see only what
    // the reload and SendHello send.
    Recording()->failInit = true;
    Recording()->ClearSent();
    EXPECT_FALSE(ReloadShellConfig());
    EXPECT_FALSE(Recording()->IsActive());
    // With the connection inactive, SendHello returns 0 and sends no packet.
    EXPECT_EQ(SendHello(), 0);
    EXPECT_TRUE(Recording()->Sent().empty());
}

TEST_F(ShellSettingsTest, ConnectionsThatCannotBeMadeAreReportedAndLeaveNone)
{
    // The watcher must exist before the loads, so that the modal report each failure shows is
    // answered and does not block the test.
    DialogWatcher watcher;
    struct Row {
        const wchar_t* type;
        const char* reportedClass;
    };
    // "NoSuchChannel" has no registered class, while "FailingChannel" has one whose Init fails. In
    // each case the report names the type with "Server" appended.
    for (const Row& row : {Row{L"NoSuchChannel", "NoSuchChannelServer"}, Row{L"FailingChannel", "FailingChannelServer"}}) {
        user.SetString(L"ConnectionType", row.type);
        LoadShellConfig();
        EXPECT_EQ(Shell().connection.load(), nullptr);
        const std::vector<DialogWatcher::Seen> seen = watcher.WaitFor(1);
        ASSERT_EQ(seen.size(), 1u) << row.reportedClass;
        EXPECT_NE(seen[0].text.find(row.reportedClass), std::string::npos) << seen[0].text;
    }
}

TEST(ShellColorText, Table)
{
    struct Row {
        const char* text;
        bool taken;
        uint32_t color;
    };
    // Only "0x" in lower case followed by exactly six hex digits (either case) is taken. Five or
    // seven digits, "0X", a missing prefix, a non-hex digit, empty text or a leading space are all
    // refused.
    const Row rows[] = {
        {"0xff00ff", true, 0xff00ff},  {"0x123456", true, 0x563412}, {"0xABCDEF", true, 0xefcdab},
        {"0xabcdef", true, 0xefcdab},  {"0x000000", true, 0},        {"ff00ff", false, 0},
        {"0xff00f", false, 0},         {"0xff00ff0", false, 0},      {"0Xff00ff", false, 0},
        {"0xgg0000", false, 0},        {"", false, 0},               {" 0xff00f", false, 0},
    };
    for (const Row& row : rows) {
        // The sentinel value shows that refused text leaves the output untouched.
        uint32_t color = 0xdeadbeef;
        EXPECT_EQ(ParseColorText(row.text, &color), row.taken) << row.text;
        EXPECT_EQ(color, row.taken ? row.color : 0xdeadbeef) << row.text;
    }
    uint32_t color = 7;
    // Null text is refused like empty text.
    EXPECT_FALSE(ParseColorText(nullptr, &color));
}

TEST(ShellLists, ZeroValueNamesComeFromTheUserKeyElseTheMachineKey)
{
    const wchar_t* path = L"Software\\Quillmoor\\VEK-RemoteApp\\ShellTestList";
    RegistryKeyScope user(HKEY_CURRENT_USER, path);
    RegistryKeyScope machine(HKEY_LOCAL_MACHINE, path);
    // With neither key present, the list is empty.
    EXPECT_TRUE(ReadZeroValueNames(path).empty());

    machine.SetDword(L"helper.exe", 0);
    machine.SetDword(L"other.exe", 0);
    EXPECT_EQ(ReadZeroValueNames(path), (std::vector<std::wstring>{L"helper.exe", L"other.exe"}));

    // A user key without any REG_DWORD 0 with a name still falls back to the machine's.
    user.SetDword(L"one.exe", 1);
    user.SetString(L"text.exe", L"0");
    // A REG_DWORD 1, a REG_SZ "0" and the unnamed default value all fail to qualify, so the user
    // key counts as having no names.
    user.SetDword(L"", 0);
    EXPECT_EQ(ReadZeroValueNames(path), (std::vector<std::wstring>{L"helper.exe", L"other.exe"}));

    user.SetDword(L"mine.exe", 0);
    // Once the user key has a qualifying name, the machine's names are no longer included at all.
    EXPECT_EQ(ReadZeroValueNames(path), (std::vector<std::wstring>{L"mine.exe"}));
}

} // namespace
