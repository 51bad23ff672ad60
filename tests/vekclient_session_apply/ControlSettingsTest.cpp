// The connection settings applied to the stand-in control before Connect: the values each mode
// forces (desktop, TS RemoteApp while tried and when forced, the own seamless mode), the switch to
// the own mode when the control has no RemoteApp support, multi-monitor in TS RemoteApp, the
// redirection warning for signed and unsigned files, a saved credential, and the fallback run's
// certificate hash, which comes back however the session ends.
#include "ApplyTestSupport.h"
#include "StandInSupport.h"
#include "UtilTestSupport.h"

#include "app/control/RdpControlLibrary.h"
#include "app/settings/AppSettings.h"
#include "session/apply/ControlSettingsSession.h"

#include <QSettings>
#include <algorithm>
#include <memory>
#include <wincred.h>

using standintest::StandInSession;

namespace {

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// The session window as far as the settings need it: records its window operations.
class TestSession : public ControlSettingsSession {
public:
    using ControlSettingsSession::m_applier;
    using ControlSettingsSession::m_fallback;
    using ControlSettingsSession::m_frameExtra;
    using ControlSettingsSession::m_fullScreenRect;
    using ControlSettingsSession::m_maxTrackSize;
    using ControlSettingsSession::m_messages;
    using ControlSettingsSession::m_settings;

    std::vector<std::string> calls;

protected:
    void EnterRemoteAppPreview(bool force) override { calls.push_back(force ? "preview forced" : "preview"); }
    void resizeMainWindow(int width, int height) override
    {
        calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    void updateFrameSize(bool) override
    {
        m_frameExtra = QSize(16, 39);
        calls.push_back("frame");
    }
    void preparePluginForOwnMode() override { calls.push_back("prepare plug-in"); }
};

const QRect kPrimary(0, 0, 1280, 1024);
const QString kServer = QStringLiteral("srv-apply");
const QString kPlugin = QStringLiteral("C:\\vek\\VekSeamless.dll");

enum Mode { Desktop, TsTrying, TsForced, Own };

class ControlSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        standintest::EnsureApplication();
        QCoreApplication::setOrganizationName(QStringLiteral("Quillmoor"));
        QCoreApplication::setApplicationName(QStringLiteral("VEK-TSC"));
        // One add-in of the other client's default profile.
        QSettings addins(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Terminal Server Client\\Default\\Addins\\Other"),
                         QSettings::NativeFormat);
        addins.setValue(QStringLiteral("Name"), QStringLiteral("other.dll"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(library.loadControlClass(Q(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting));
        ASSERT_TRUE(settings.loadRegistry(ShippedDescriptionFile()));
        const std::pair<const char*, const char*> values[] = {
            {"full address", "srv-apply:3390"}, {"username", "ann"}, {"domain", "corp"},
            {"HotKeyFullScreen", "3"}, {"HotKeyCtrlEsc", "5"}, {"keyboardhook", "1"},
            {"ConnectionBarText", "bar"}, {"desktopwidth", "1024"}, {"desktopheight", "768"},
            {"screen mode", "1"}, {"alternate shell", "notepad.exe"}, {"VEKStartProgram", "1"},
            {"plugindll", "C:\\vek\\VekSeamless.dll"}, {"ShowRedirectionWarningDialog", "0"},
            {"remoteapplicationname", "Calc"}, {"remoteapplicationprogram", "calc.exe"},
        };
        for (const auto& v : values)
            settings.setValue(QLatin1String(v.first), GovaConfig::TypeString, QLatin1String(v.second));
    }
    void TearDown() override
    {
        session.reset();
        library.unload();
        AppSettings::instance()->remove(QStringLiteral("SeamlessMode"));
    }

    // A session window in the mode, with the control attached; ApplyControlSettings run.
    TestSession& run(Mode mode, bool fallback = false)
    {
        session.reset(new TestSession);
        session->m_settings = &settings;
        session->m_fallback = fallback;
        session->m_applier.attach(library.client(), library.nonScriptable(), library.remoteProgram(),
                                  library.redirectionInfo());
        const bool remoteApp = mode != Desktop;
        settings.setValue(QStringLiteral("_connection type"), GovaConfig::TypeInteger,
                          remoteApp ? QStringLiteral("1") : QStringLiteral("0"));
        AppSettings::instance()->setValue(QStringLiteral("SeamlessMode"), mode == TsForced ? 2 : mode == Own ? 1 : 0);
        session->DetectRemoteAppMode(false);
        mark = log.Lines().size();
        EXPECT_TRUE(session->ApplyControlSettings());
        return *session;
    }
    std::vector<std::string> puts() const
    {
        std::vector<std::string> all = log.Lines();
        return LinesStarting(std::vector<std::string>(all.begin() + std::min(mark, all.size()), all.end()), "put ");
    }
    bool put(const std::string& line) const
    {
        const std::vector<std::string> p = puts();
        return std::find(p.begin(), p.end(), line) != p.end();
    }
    size_t count(const std::string& prefix) const { return LinesStarting(puts(), prefix).size(); }

    StandInSession log{L"settings"};
    ScopedScreens screens{{kPrimary}};
    RdpControlLibrary library;
    GovaConfig::Items settings;
    std::unique_ptr<TestSession> session;
    size_t mark = 0;
};

TEST_F(ControlSettingsTest, ValuesEachModeForces)
{
    struct Row {
        Mode mode;
        const char* name;
        std::vector<std::string> present;
        std::vector<std::string> absent; // prefixes that must not appear
        std::vector<std::string> calls;
    };
    const std::string primaryWidth = "put rdp DesktopWidth=1280", primaryHeight = "put rdp DesktopHeight=1024";
    const Row rows[] = {
        {Desktop, "desktop, windowed",
         {"put rdp Server=srv-apply", "put adv RDPPort=3390", "put adv HotKeyFullScreen=3", "put adv HotKeyCtrlEsc=5",
          "put adv ContainerHandledFullScreen=1", "put sec FullScreen=0", "put rdp DesktopWidth=1024",
          "put rdp DesktopHeight=768", "put sec StartProgram=notepad.exe", "put adv PluginDlls=other.dll",
          "put sec KeyboardHookMode=1", "put nsc ShowRedirectionWarningDialog=0"},
         {"put rpr RemoteProgramMode", "put nsc DisableRemoteAppCapsCheck", "put nsc ConnectionBarText",
          "put nsc MarkRdpSettingsSecure", "put nsc RedirectionWarningType"},
         {"resize 1024x768", "frame"}},
        {TsTrying, "TS RemoteApp while it is tried",
         {"put adv HotKeyFullScreen=0", "put adv HotKeyCtrlEsc=0", "put adv HotKeyAltTab=0",
          "put rpr RemoteProgramMode=-1", "put adv ContainerHandledFullScreen=1", primaryWidth, primaryHeight,
          "put sec FullScreen=0", "put nsc ConnectionBarText=bar", "put adv PluginDlls=other.dll",
          "put sec KeyboardHookMode=1", "put nsc MarkRdpSettingsSecure=0", "put nsc RedirectionWarningType=1",
          "put nsc ShowRedirectionWarningDialog=-1"},
         {"put sec StartProgram", "put nsc DisableRemoteAppCapsCheck"},
         {"preview"}},
        {TsForced, "TS RemoteApp forced",
         {"put adv HotKeyFullScreen=0", "put rpr RemoteProgramMode=-1", "put sec StartProgram=rdpinit.exe",
          "put nsc DisableRemoteAppCapsCheck=-1", primaryWidth, "put sec FullScreen=0"},
         {"put adv PluginDlls=other.dll,"},
         {"preview"}},
        {Own, "own seamless mode",
         {"put adv HotKeyFullScreen=0", "put adv HotKeyCtrlAltDel=0", "put adv ContainerHandledFullScreen=1",
          primaryWidth, primaryHeight, "put rdp FullScreen=0", "put adv ConnectionBarShowMinimizeButton=0",
          "put adv ConnectionBarShowRestoreButton=0", "put adv ConnectionBarShowPinButton=0",
          "put nsc DisableConnectionBar=-1", "put adv DisplayConnectionBar=0", "put sec StartProgram=VekShell.exe",
          "put adv PluginDlls=other.dll,C:\\vek\\VekSeamless.dll", "put sec KeyboardHookMode=0"},
         {"put rpr RemoteProgramMode", "put nsc DisableRemoteAppCapsCheck", "put nsc ConnectionBarText",
          "put sec FullScreen", "put sec KeyboardHookMode=1", "put rpr RemoteApplicationName"},
         {"preview"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestSession& s = run(r.mode);
        for (const std::string& line : r.present)
            EXPECT_TRUE(put(line)) << line;
        for (const std::string& prefix : r.absent)
            EXPECT_EQ(0u, count(prefix)) << prefix;
        EXPECT_EQ(r.calls, s.calls);
        EXPECT_EQ(1u, count("put adv ContainerHandledFullScreen=")) << "set once in every mode";
    }
}

TEST_F(ControlSettingsTest, DisplayMembersThatTheModesWrite)
{
    TestSession& desktop = run(Desktop);
    EXPECT_EQ(QSize(16 + 1024, 39 + 768), desktop.m_maxTrackSize) << "windowed: the frame plus the file's size";
    TestSession& own = run(Own);
    EXPECT_EQ(kPrimary, own.m_fullScreenRect);
    EXPECT_EQ(QSize(-1, -1), own.m_maxTrackSize);
    EXPECT_TRUE(own.m_messages.allRegistered());
}

TEST_F(ControlSettingsTest, WithoutRemoteAppSupportTheConnectionRunsInTheOwnMode)
{
    log.SetFaults(L"fail=get_IsRemoteProgramClientInstalled");
    LogRecorder clientLog;
    TestSession& s = run(TsTrying);
    EXPECT_TRUE(s.m_ownSeamless);
    EXPECT_FALSE(s.m_tsRemoteApp);
    EXPECT_FALSE(s.NeedsRemoteAppFallback()) << "no relaunch for a mode that never started";
    EXPECT_TRUE(s.m_messages.allRegistered());
    EXPECT_TRUE(put("put sec StartProgram=VekShell.exe"));
    EXPECT_TRUE(put("put adv PluginDlls=other.dll,C:\\vek\\VekSeamless.dll"));
    EXPECT_TRUE(put("put nsc DisableConnectionBar=-1"));
    EXPECT_EQ(0u, count("put rpr RemoteProgramMode"));
    EXPECT_EQ((std::vector<std::string>{"prepare plug-in", "preview"}), s.calls);
    EXPECT_TRUE(clientLog.contains(QStringLiteral("Client not supporting RemoteProgram - reverting to VEK RemoteApp")));
}

TEST_F(ControlSettingsTest, TsRemoteAppOnTwoScreensUsesAllOfThemWithoutChangingTheStoredSetting)
{
    ScopedScreens two({kPrimary, QRect(1280, 0, 1280, 1024)});
    struct Case {
        bool stored;
        const char* text;
    };
    for (const Case& c : {Case{true, "0"}, Case{false, ""}}) {
        if (c.stored)
            settings.setValue(QStringLiteral("use multimon"), GovaConfig::TypeInteger, QLatin1String(c.text));
        else
            settings.removeValue(QStringLiteral("use multimon"));
        run(TsForced);
        EXPECT_TRUE(put("put nsc UseMultimon=-1")) << c.stored;
        EXPECT_EQ(c.stored, settings.isSet(QStringLiteral("use multimon")));
        if (c.stored) {
            EXPECT_EQ(QLatin1String(c.text), settings.value(QStringLiteral("use multimon"), true));
        }
    }
    // One screen: the stored text as it is.
    ScopedScreens one({kPrimary});
    settings.setValue(QStringLiteral("use multimon"), GovaConfig::TypeInteger, QStringLiteral("0"));
    run(TsForced);
    EXPECT_TRUE(put("put nsc UseMultimon=0"));
}

TEST_F(ControlSettingsTest, RedirectionWarningForSignedAndUnsignedFiles)
{
    struct Row {
        const char* name;
        Mode mode;
        bool signedFile;
        bool fallback;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"signed, own mode", Own, true, false,
         {"put nsc MarkRdpSettingsSecure=-1", "put nsc RedirectionWarningType=4", "put nsc ShowRedirectionWarningDialog=-1",
          "put nsc LaunchedViaClientShellInterface=0"},
         {"put nsc ShowRedirectionWarningDialog=0", "put rpr RemoteApplicationName"}},
        {"unsigned, TS RemoteApp", TsForced, false, false,
         {"put nsc MarkRdpSettingsSecure=0", "put nsc RedirectionWarningType=1", "put nsc ShowRedirectionWarningDialog=-1",
          "put rpr RemoteApplicationName=Calc", "put rpr RemoteApplicationProgram=calc.exe"},
         {}},
        {"unsigned desktop: the file's own setting only", Desktop, false, false,
         {"put nsc ShowRedirectionWarningDialog=0"}, {"put nsc MarkRdpSettingsSecure", "put nsc RedirectionWarningType"}},
        {"fallback run: no warning settings, no names", TsForced, true, true, {"put nsc ShowRedirectionWarningDialog=0"},
         {"put nsc MarkRdpSettingsSecure", "put nsc RedirectionWarningType", "put nsc ShowRedirectionWarningDialog=-1",
          "put nsc LaunchedViaClientShellInterface", "put rpr RemoteApplication"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        settings.setSignature(r.signedFile ? QStringLiteral("AQID") : QString());
        LogRecorder clientLog;
        run(r.mode, r.fallback);
        for (const std::string& line : r.present)
            EXPECT_TRUE(put(line)) << line;
        for (const std::string& prefix : r.absent)
            EXPECT_EQ(0u, count(prefix)) << prefix;
        EXPECT_EQ(r.signedFile && !r.fallback,
                  clientLog.contains(QStringLiteral("No ceritifcate chain context to pass to control.")));
        session.reset(); // ends the run (and puts a fallback's hash back)
    }
}

void WriteGenericCredential(const QString& server, const wchar_t* user, const wchar_t* password)
{
    const std::wstring target = (QStringLiteral("TERMSRV/") + server).toStdWString();
    CREDENTIALW credential = {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = const_cast<wchar_t*>(user);
    credential.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password));
    credential.CredentialBlobSize = static_cast<DWORD>(wcslen(password) * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
}

TEST_F(ControlSettingsTest, ASavedCredentialGivesThePasswordToTheControlAndNeverToTheLog)
{
    settings.setValue(QStringLiteral("prompt for credentials"), GovaConfig::TypeInteger, QStringLiteral("1"));
    run(Desktop);
    EXPECT_EQ(0u, count("put adv ClearTextPassword")) << "no saved credential";
    EXPECT_EQ(0u, count("put nsc PromptForCredentials"));

    WriteGenericCredential(kServer, L"ann", L"pa55word");
    LogRecorder clientLog;
    run(Desktop);
    EXPECT_TRUE(put("put adv ClearTextPassword=<8 chars>"));
    EXPECT_TRUE(put("put nsc PromptForCredentials=-1"));
    EXPECT_FALSE(clientLog.contains(QStringLiteral("pa55word")));
    CredDeleteW((L"TERMSRV/" + kServer.toStdWString()).c_str(), CRED_TYPE_GENERIC, 0);
}

// The fallback run replaces the server's certificate hash with zeros for its connection; the
// user's hash must come back on every way out, a connect that fails before OnConnected included.
TEST_F(ControlSettingsTest, FallbackCertificateHashComesBackOnEveryEnd)
{
    const QByteArray userHash = QByteArray::fromHex("00112233445566778899aabbccddeeff01234567");
    struct Case {
        const char* what;
        bool existed;
        bool explicitRestore; // OnConnected / OnDisconnected; otherwise the window just goes
    };
    const Case cases[] = {
        {"failed connect, hash existed", true, false},
        {"failed connect, no hash before", false, false},
        {"connected, hash existed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppSettings::setCertHash(kServer, userHash, !c.existed);
        run(Own, true);
        bool exists = false;
        EXPECT_EQ(QByteArray(20, '\0'), AppSettings::certHash(kServer, &exists)) << "zeros while connecting";
        EXPECT_TRUE(exists);
        if (c.explicitRestore) {
            session->RestoreCertHash();
            session->RestoreCertHash(); // harmless twice
        }
        session.reset();
        const QByteArray after = AppSettings::certHash(kServer, &exists);
        EXPECT_EQ(c.existed, exists);
        EXPECT_EQ(c.existed ? userHash : QByteArray(), after);
    }
    // Not a fallback run: the stored hash is never touched.
    AppSettings::setCertHash(kServer, userHash, false);
    run(Own, false);
    bool exists = false;
    EXPECT_EQ(userHash, AppSettings::certHash(kServer, &exists));
}

} // namespace
