// The mode of a connection: the decision table, its agreement with the run loop's choice (which
// keys the session registry and fills the launch-request ring), and the session window's
// DetectRemoteAppMode over real settings, the per-user SeamlessMode, its log lines, the seven
// plug-in messages and the credential-dialog subclass.
#include "ApplyTestSupport.h"
#include "UtilTestSupport.h"

#include "app/credentials/CredentialStore.h"
#include "app/credentials/WindowsSecurityDialogSubclass.h"
#include "app/settings/AppSettings.h"
#include "app/startup/RunDecisions.h"
#include "session/mode/RemoteAppMode.h"

#include <QSettings>

namespace {

// One row of the decision table: a label for the trace, the inputs, the six expected state flags
// in the order the loop below checks them, the expected credential-dialog mode and the exact log
// lines expected in order.
struct ModeRow {
    const char* what;
    RemoteAppModeInputs in;
    bool own, ts, trying, span, multimon, fullScreen;
    int credentialMode;
    QStringList log;
};

// Builds inputs from short strings; left out, they mean one screen, span and multi-monitor "0" and
// screen mode "1". CredSSP is always "1", which is why every row below expects m_credSsp to be
// set.
RemoteAppModeInputs Inputs(const char* type, const char* file, int seamless, bool ownRequested, int screens = 1,
                           const char* span = "0", const char* multimon = "0", const char* screenMode = "1")
{
    RemoteAppModeInputs in;
    in.connectionType = QString::fromLatin1(type);
    in.fileMode = QString::fromLatin1(file);
    in.seamlessMode = seamless;
    in.ownModeRequested = ownRequested;
    in.screenCount = screens;
    in.spanMonitors = QString::fromLatin1(span);
    in.useMultimon = QString::fromLatin1(multimon);
    in.screenMode = QString::fromLatin1(screenMode);
    in.credSsp = QStringLiteral("1");
    return in;
}

// Takes the inputs by value and returns the copy with credentialsForServer set, so a row can add
// credentials for its server inline.
RemoteAppModeInputs WithCredentials(RemoteAppModeInputs in)
{
    in.credentialsForServer = true;
    return in;
}

// Expected log lines, compared whole and in order with the decision's logLines.
const QString kAuto = QStringLiteral("RemoteApp auto detect");
const QString kTrying = QStringLiteral("Trying TS RemoteApp");
const QString kFallingBack = QStringLiteral("Falling back to VEK RemoteApp");
const QString kForcingTs = QStringLiteral("Forcing TS RemoteApp");
const QString kForcingVek = QStringLiteral("Forcing VEK RemoteApp");

TEST(RemoteAppMode, DecisionTable)
{
    // Short local names for the three dialog modes keep each row on a few lines.
    const int none = WindowsSecurityDialogSubclass::Off;
    const int fill = WindowsSecurityDialogSubclass::AutoFill;
    const int capture = WindowsSecurityDialogSubclass::Capture;
    // Example of a display row: "TS RemoteApp on two screens" passes two screens with span "1",
    // multimon "0" and screen mode "2"; TS mode expects span off, multi-monitor on and no full
    // screen. Own-mode rows expect the display inputs to come through unchanged.
    const ModeRow rows[] = {
        {"desktop ignores every mode setting", Inputs("0", "2", 1, true, 1, "1", "1", "2"),
         false, false, false, true, true, true, none, {}},
        {"desktop without a connection type", Inputs("##not##set##", "", 2, false),
         false, false, false, false, false, false, none, {}},
        {"automatic tries TS RemoteApp", Inputs("1", "", 0, false),
         false, true, true, false, false, true, capture, {kAuto, kTrying}},
        {"automatic with the own mode requested falls back", WithCredentials(Inputs("1", "", 0, true, 1, "1")),
         true, false, false, true, false, false, fill, {kAuto, kFallingBack}},
        // Credentials captured for another server, or for none, are never filled in.
        {"a fallback without credentials for its server", Inputs("1", "", 0, true, 1, "1"),
         true, false, false, true, false, false, none, {kAuto, kFallingBack}},
        {"credentials for the server: only the fallback fills", WithCredentials(Inputs("1", "", 0, false)),
         false, true, true, false, false, true, capture, {kAuto, kTrying}},
        {"file asks for the own mode over SeamlessMode 2", Inputs("1", "2", 2, false),
         true, false, false, false, false, false, none, {kForcingVek}},
        {"file asks for TS RemoteApp over SeamlessMode 1", Inputs("1", "1", 1, false),
         false, true, false, false, false, true, none, {kForcingTs}},
        {"SeamlessMode 1", Inputs("1", "x", 1, false), true, false, false, false, false, false, none, {kForcingVek}},
        // "/forceVEK" with SeamlessMode 2: the run loop chose the own mode, keyed the session
        // registry "VEK" and wrote the ring; the window follows it and the file is not consulted.
        {"own mode requested with SeamlessMode 2", Inputs("1", "1", 2, true), true, false, false, false, false,
         false, none, {kForcingVek}},
        {"own mode requested with SeamlessMode 1", Inputs("1", "1", 1, true), true, false, false, false, false,
         false, none, {kForcingVek}},
        {"an unknown SeamlessMode is automatic", Inputs("1", "", 7, false),
         false, true, true, false, false, true, capture, {kAuto, kTrying}},
        {"TS RemoteApp on two screens: multi-monitor, no span, no full screen",
         Inputs("1", "1", 0, false, 2, "1", "0", "2"), false, true, false, false, true, false, none, {kForcingTs}},
        {"TS RemoteApp on one screen: full screen, no multi-monitor",
         Inputs("1", "1", 0, false, 1, "1", "1", "1"), false, true, false, false, false, true, none, {kForcingTs}},
        {"own mode keeps the display settings", Inputs("1", "2", 0, false, 2, "1", "1", "2"),
         true, false, false, true, true, true, none, {kForcingVek}},
    };
    // SCOPED_TRACE names the row in any failure, since all rows share these expectations.
    for (const ModeRow& r : rows) {
        SCOPED_TRACE(r.what);
        const RemoteAppModeDecision d = decideRemoteAppMode(r.in);
        EXPECT_EQ(r.own, d.state.m_ownSeamless);
        EXPECT_EQ(r.ts, d.state.m_tsRemoteApp);
        EXPECT_EQ(r.trying, d.state.m_tryingTsRemoteApp);
        EXPECT_EQ(r.span, d.state.m_spanMonitors);
        EXPECT_EQ(r.multimon, d.state.m_useMultimon);
        EXPECT_EQ(r.fullScreen, d.state.m_fullScreenMode);
        // Not a row column: Inputs always sets CredSSP to "1".
        EXPECT_TRUE(d.state.m_credSsp);
        EXPECT_EQ(r.credentialMode, d.credentialDialogMode);
        EXPECT_EQ(r.log, d.logLines);
    }
}

// The run loop decides once (its choice keys the session registry and decides whether the
// launch request goes into the ring); the window must come to the same mode for every input.
TEST(RemoteAppMode, WindowAgreesWithTheRunLoopOnEveryInput)
{
    // Counting the checks makes the loops prove they ran every combination.
    int checked = 0;
    // 4 SeamlessMode values × 5 file values × 2 forceVEK values = 40; 5 and "abc" stand for an
    // unknown mode and an unknown file value.
    for (int appMode : {0, 1, 2, 5}) {
        for (const char* file : {"", "1", "2", "0", "abc"}) {
            for (bool forceVek : {false, true}) {
                // The run loop's decision is made first, and its own choice is passed on as the
                // window's ownModeRequested, so the window sees what the run loop would hand it.
                const ModeDecision run = decideMode(appMode, QStringLiteral("1"), QString::fromLatin1(file), forceVek);
                const RemoteAppModeDecision window =
                    decideRemoteAppMode(Inputs("1", file, appMode, run.own));
                EXPECT_EQ(run.own, window.state.m_ownSeamless)
                    << "SeamlessMode " << appMode << ", file \"" << file << "\", forceVEK " << forceVek;
                // Every combination must end in exactly one of the two RemoteApp modes, never both
                // or neither.
                EXPECT_NE(window.state.m_ownSeamless, window.state.m_tsRemoteApp) << "exactly one RemoteApp mode";
                ++checked;
            }
        }
    }
    EXPECT_EQ(40, checked);
}

// Each test gets the shipped description file loaded into settings and this fixture's credential
// store installed for the process; TearDown undoes the process-wide parts so one test's mode,
// store and SeamlessMode do not reach the next.
class DetectRemoteAppModeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application object and the organization and application names are set once, before
        // any test reads or writes AppSettings.
        TestApp();
        QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
        QCoreApplication::setApplicationName(QStringLiteral("VEK-TSC"));
    }
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test when the file cannot be loaded, and the message shows
        // the path it tried.
        ASSERT_TRUE(settings.loadRegistry(ShippedDescriptionFile())) << ShippedDescriptionFile().toStdString();
        setProcessCredentialStore(&store);
    }
    void TearDown() override
    {
        // The dialog subclass is a single instance that outlives each test, so its mode is put
        // back to Off here.
        WindowsSecurityDialogSubclass::instance().setMode(nullptr, WindowsSecurityDialogSubclass::Off);
        setProcessCredentialStore(nullptr);
        AppSettings::instance()->remove(QStringLiteral("SeamlessMode"));
    }
    void setSeamlessMode(int mode)
    {
        AppSettings::instance()->setValue(QStringLiteral("SeamlessMode"), mode);
        // sync writes the value out before DetectRemoteAppMode reads it.
        AppSettings::instance()->sync();
    }

    GovaConfig::Items settings;
    CredentialStore store;
};

TEST_F(DetectRemoteAppModeTest, AutomaticTriesTsRemoteAppAndCapturesCredentialsForTheFallback)
{
    setSeamlessMode(0);
    settings.setValue(QStringLiteral("_connection type"), GovaConfig::TypeInteger, QStringLiteral("1"));
    settings.setValue(QStringLiteral("span monitors"), GovaConfig::TypeInteger, QStringLiteral("1"));
    // Two fake screens are what turn multi-monitor on; span is asked for but TS RemoteApp turns it
    // off.
    ScopedScreens screens({QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024)});
    LogRecorder log;
    RemoteAppModeState state;
    VekAppMessageNumbers messages;
    // With no own mode requested and SeamlessMode 0, TS RemoteApp is tried, so no plug-in message
    // is registered and hello stays 0.
    EXPECT_TRUE(DetectRemoteAppMode(settings, false, &state, &messages));
    EXPECT_TRUE(state.m_tsRemoteApp);
    EXPECT_TRUE(state.m_tryingTsRemoteApp);
    EXPECT_FALSE(state.m_spanMonitors);
    EXPECT_TRUE(state.m_useMultimon) << "two screens";
    EXPECT_FALSE(messages.allRegistered());
    EXPECT_EQ(0u, messages.hello);
    EXPECT_EQ(int(WindowsSecurityDialogSubclass::Capture), WindowsSecurityDialogSubclass::instance().mode());
    const QString text = log.text();
    // The GE check below is needed too: indexOf gives -1 for a missing line, which would also pass
    // this LT check.
    EXPECT_LT(text.indexOf(QStringLiteral("\"RemoteApp auto detect\"")), text.indexOf(QStringLiteral("\"Trying TS RemoteApp\"")));
    EXPECT_GE(text.indexOf(QStringLiteral("\"RemoteApp auto detect\"")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("\"RemoteApp\"")));
}

TEST_F(DetectRemoteAppModeTest, OwnModeRegistersTheSevenPluginMessagesAndDesktopNone)
{
    struct Case {
        const char* type;
        int seamless;
        bool ownRequested;
        bool own;
    };
    // Rows: SeamlessMode 1 alone, "/forceVEK" with SeamlessMode 2, SeamlessMode 2 without a
    // request (not own), and a desktop connection, which stays not own even when asked.
    const Case cases[] = {
        {"1", 1, false, true},
        {"1", 2, true, true}, // "/forceVEK" with SeamlessMode 2
        {"1", 2, false, false},
        {"0", 1, true, false}, // a desktop connection never registers them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.seamless) + " " + std::to_string(c.ownRequested));
        setSeamlessMode(c.seamless);
        settings.setValue(QStringLiteral("_connection type"), GovaConfig::TypeInteger, QString::fromLatin1(c.type));
        RemoteAppModeState state;
        VekAppMessageNumbers messages;
        LogRecorder log;
        DetectRemoteAppMode(settings, c.ownRequested, &state, &messages);
        EXPECT_EQ(c.own, state.m_ownSeamless);
        // The seven messages are registered exactly when the own mode is chosen.
        EXPECT_EQ(c.own, messages.allRegistered());
        if (c.own) {
            // RegisterWindowMessageW gives the same number for the same name within a session, so
            // equal numbers show that each message was registered under the expected name.
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPQUITOK"), messages.quitOk);
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPQUIT"), messages.quit);
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPCONNECTED"), messages.connected);
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPDISCONNECTTIMEOUT"), messages.disconnectTimeout);
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE"), messages.disconnectTimeoutImmediate);
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPTASKBARICON"), messages.taskbarIcon);
            EXPECT_EQ(RegisterWindowMessageW(L"VEKAPPHELLO"), messages.hello);
            EXPECT_TRUE(log.contains(QStringLiteral("\"Forcing VEK RemoteApp\"")));
        } else {
            // A sum of zero shows that none of the seven numbers was set outside the own mode.
            EXPECT_EQ(0u, messages.quitOk + messages.quit + messages.connected + messages.disconnectTimeout +
                              messages.disconnectTimeoutImmediate + messages.taskbarIcon + messages.hello);
        }
    }
}

// A fallback run fills in the password its parent captured only for the server its parent
// checked, which the run's credential store is bound to; never for another server's prompt.
TEST_F(DetectRemoteAppModeTest, FallbackFillsOnlyThePromptOfTheServerItsParentChecked)
{
    setSeamlessMode(0);
    settings.setValue(QStringLiteral("_connection type"), GovaConfig::TypeInteger, QStringLiteral("1"));
    // Each row gives the server the store is bound to, the connection's full address and the
    // dialog mode expected for that pair.
    struct Row {
        const char* what;
        const char* bound;
        const char* address;
        int mode;
    };
    // The rows check that a port on the address is ignored, that the host is compared without
    // case, that a host merely beginning with the bound name does not match, and that an empty
    // binding never fills.
    const Row rows[] = {
        {"the checked server", "checked.example", "checked.example:3390", WindowsSecurityDialogSubclass::AutoFill},
        {"the host compared without case", "checked.example", "CHECKED.Example", WindowsSecurityDialogSubclass::AutoFill},
        {"another server", "checked.example", "other.example", WindowsSecurityDialogSubclass::Off},
        {"a server whose name begins alike", "checked.example", "checked.example.other", WindowsSecurityDialogSubclass::Off},
        {"credentials bound to no server", "", "checked.example", WindowsSecurityDialogSubclass::Off},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Reset on every row so an AutoFill left by an earlier row cannot make a later row pass.
        WindowsSecurityDialogSubclass::instance().setMode(nullptr, WindowsSecurityDialogSubclass::Off);
        // The user name and password are each stored and then protected; the password is written
        // into the store's buffer and marked as plain before it is protected.
        ASSERT_TRUE(store.setUserName(QStringLiteral("alice")));
        ASSERT_TRUE(store.protectUserName());
        wcscpy(store.password(), L"secret");
        store.markPlainPassword();
        ASSERT_TRUE(store.protectPassword());
        store.bindToServer(QString::fromLatin1(r.bound));
        // The address is what the bound server is compared with.
        settings.setValue(QStringLiteral("full address"), GovaConfig::TypeString, QString::fromLatin1(r.address));
        LogRecorder log;
        RemoteAppModeState state;
        // The own mode is requested with SeamlessMode 0, so every row is a fallback run; no
        // message numbers are passed in.
        DetectRemoteAppMode(settings, true, &state, nullptr);
        EXPECT_TRUE(state.m_ownSeamless);
        EXPECT_EQ(r.mode, WindowsSecurityDialogSubclass::instance().mode());
        // Wiping clears the secrets and, as checked below, the server binding, so the next row
        // starts from an empty store.
        store.wipe();
        EXPECT_TRUE(store.server().isEmpty()) << "the binding goes with the secrets";
    }
}

} // namespace
