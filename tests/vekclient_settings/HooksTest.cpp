// The hooks in both directions, with the screens, credentials and application settings given by
// a provider of the test.
#include "LogCapture.h"

#include "app/settings/Items.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace GovaConfig;

namespace {

// Feeds the hooks the screen count and size, the saved credentials and two fixed paths. Every host
// asked about is recorded in asked, which is mutable because the query is const.
class FakeProvider : public HookProvider {
public:
    int screenCount() const override { return screens; }
    QSize largestScreenSize() const override { return largest; }
    bool hasSavedCredential(const QString& host) const override {
        asked.append(host);
        return savedHosts.contains(host);
    }
    QString shellProgram() const override { return QStringLiteral("C:\\Shell\\MyShell.exe"); }
    QString pluginPath() const override { return QStringLiteral("C:\\Client\\VekSeamless.dll"); }

    int screens = 1;
    QSize largest{2560, 1440};
    QStringList savedHosts;
    mutable QStringList asked;
};

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

class Hooks : public ::testing::Test {
protected:
    void SetUp() override { m_items.setHookProvider(&m_provider); }
    // Fresh values (a null text leaves the key unset).
    void given(Pairs values) {
        m_items.clearValues();
        for (const auto& kv : values)
            if (kv.second)
                m_items.setValue(QString::fromLatin1(kv.first), TypeString, QString::fromLatin1(kv.second));
    }
    // Each key's stored text (a null text: no value stored).
    void expect(Pairs values, const char* context) {
        for (const auto& kv : values) {
            const Value* v = m_items.findValue(QString::fromLatin1(kv.first));
            if (!kv.second) {
                EXPECT_EQ(v, nullptr) << context << ": " << kv.first << " = " << (v ? v->text.toStdString() : "");
                continue;
            }
            ASSERT_NE(v, nullptr) << context << ": " << kv.first;
            EXPECT_EQ(v->text, QString::fromLatin1(kv.second)) << context << ": " << kv.first;
        }
    }
    QString text(const char* key) { return m_items.value(QString::fromLatin1(key), true); }

    Items m_items;
    FakeProvider m_provider;
};

// In these cases, a profile method of 1 gives 1, except with usage 2. Usage 1 gives 2 with bypass
// 0, usage 2 gives 2 with bypass 1, and usage 0 with profile 0 gives 0. Usage 4, an unset profile
// with usage 0, or both unset give 1. The stored method is always TypeInteger.
TEST_F(Hooks, GatewayImport) {
    const struct {
        const char *usage, *profile, *method, *bypass;
    } cases[] = {
        {"0", "0", "0", "0"}, {"0", "1", "1", "0"},   {"0", nullptr, "1", "0"}, {"1", "0", "2", "0"},
        {"2", "1", "2", "1"}, {"4", "0", "1", "0"},   {nullptr, nullptr, "1", "0"},
    };
    for (const auto& c : cases) {
        given({{"gatewayusagemethod", c.usage}, {"gatewayprofileusagemethod", c.profile}});
        m_items.applyHook(QStringLiteral("hook_gateway"), true);
        expect({{"VEKGatewayUsageMethod", c.method}, {"VEKGatewayBypassLocal", c.bypass}}, c.usage ? c.usage : "unset");
        EXPECT_EQ(m_items.findValue(QStringLiteral("VEKGatewayUsageMethod"))->type, TypeInteger);
    }
}

// Method 0 gives profile 0 and usage 0, and method 1 gives profile 1 and usage 0. Method 2 gives
// usage 2 only when bypass is "1", and usage 1 otherwise. An unset method gives profile 1 and
// usage 1.
TEST_F(Hooks, GatewayExport) {
    const struct {
        const char *method, *bypass, *profile, *usage;
    } cases[] = {
        {"0", "1", "0", "0"}, {"1", "1", "1", "0"}, {"2", "1", "1", "2"},
        {"2", "0", "1", "1"}, {"2", nullptr, "1", "1"}, {nullptr, nullptr, "1", "1"},
    };
    for (const auto& c : cases) {
        given({{"VEKGatewayUsageMethod", c.method}, {"VEKGatewayBypassLocal", c.bypass}});
        m_items.applyHook(QStringLiteral("hook_gateway"), false);
        expect({{"gatewayprofileusagemethod", c.profile}, {"gatewayusagemethod", c.usage}}, c.method ? c.method : "unset");
    }
    // Export then import gives the dialog's choice back.
    for (const char* method : {"0", "1", "2"}) {
        given({{"VEKGatewayUsageMethod", method}, {"VEKGatewayBypassLocal", "1"}});
        m_items.applyHook(QStringLiteral("hook_gateway"), false);
        // The dialog's value is removed before the import, so the import has to rebuild it from
        // the exported pair.
        m_items.removeValue(QStringLiteral("VEKGatewayUsageMethod"));
        m_items.applyHook(QStringLiteral("hook_gateway"), true);
        EXPECT_EQ(text("VEKGatewayUsageMethod"), QString::fromLatin1(method));
    }
}

// Mode 2 gives row 12 whatever the size. In mode 1, 1280x1024 gives row 5. With no mode, 640x480
// gives row 0. A size outside the rows (1366x768), nothing set, or a width that is no number all
// give 12.
TEST_F(Hooks, ResolutionImport) {
    const struct {
        const char *mode, *width, *height, *index;
    } cases[] = {
        {"2", "1280", "1024", "12"}, {"1", "1280", "1024", "5"}, {nullptr, "640", "480", "0"},
        {"1", "1366", "768", "12"},  {nullptr, nullptr, nullptr, "12"}, {"1", "x", "480", "12"},
        // A width that is no number counts as 0, however it begins; blanks around a number are no part of it.
        {"1", "1280x", "1024", "12"}, {"1", "1280.0", "1024", "12"}, {"1", " 1280 ", "1024", "5"},
    };
    for (const auto& c : cases) {
        given({{"screen mode", c.mode}, {"desktopwidth", c.width}, {"desktopheight", c.height}});
        m_items.applyHook(QStringLiteral("hook_resolution"), true);
        expect({{"VEKResolution", c.index}}, c.index);
    }
}

// Row 12 gives mode 2 with the provider's largest screen, 2560x1440. Row 5 gives 1280x1024. Text
// that is no number gives row 0, 640x480. Rows 13 and -1 write nothing.
TEST_F(Hooks, ResolutionExport) {
    const struct {
        const char *index, *mode, *width, *height;
    } cases[] = {
        {nullptr, "1", "640", "480"}, // unset and no default: the marker is no number, so row 0
        {"12", "2", "2560", "1440"},  // full screen: the largest screen
        {"5", "1", "1280", "1024"},    {"abc", "1", "640", "480"},
        {"13", nullptr, nullptr, nullptr}, {"-1", nullptr, nullptr, nullptr},
        {"4294967301", "1", "640", "480"}, // too large to read: no number, row 0 (not row 5 by wrapping)
        {"5x", "1", "640", "480"},         // no number, not row 5
    };
    for (const auto& c : cases) {
        given({{"VEKResolution", c.index}});
        m_items.applyHook(QStringLiteral("hook_resolution"), false);
        expect({{"screen mode", c.mode}, {"desktopwidth", c.width}, {"desktopheight", c.height}}, c.index ? c.index : "unset");
    }
}

// Both directions build the same combined mask. A key at "1" sets its bit, and "disable themes" at
// "2" sets none. With nothing set the mask is 0. All seven at once give 1 + 2 + 4 + 8 + 64 + 128 +
// 256 = 463, stored as TypeInteger.
TEST_F(Hooks, PerformanceFlagsBothDirections) {
    const char* keys[] = {"disable wallpaper", "disable full window drag", "disable menu anims", "disable themes",
                          "disable cursor setting", "allow font smoothing", "allow desktop composition"};
    const unsigned bits[] = {0x1, 0x2, 0x4, 0x8, 0x40, 0x80, 0x100};
    for (bool import : {true, false}) {
        for (int i = 0; i < 7; ++i) {
            given({{keys[i], "1"}, {"disable themes", i == 3 ? "1" : "2"}});
            m_items.applyHook(QStringLiteral("hook_performanceflags"), import);
            expect({{"_PerformanceFlags_adv", QByteArray::number(bits[i]).constData()}}, keys[i]);
        }
        given({});
        m_items.applyHook(QStringLiteral("hook_performanceflags"), import);
        expect({{"_PerformanceFlags_adv", "0"}}, "none");
        m_items.clearValues();
        for (const char* key : keys)
            m_items.setValue(QString::fromLatin1(key), TypeInteger, QStringLiteral("1"));
        m_items.applyHook(QStringLiteral("hook_performanceflags"), import);
        expect({{"_PerformanceFlags_adv", "463"}}, "all");
        EXPECT_EQ(m_items.findValue(QStringLiteral("_PerformanceFlags_adv"))->type, TypeInteger);
    }
}

// "*" sets both values. A list containing "DynamicDrives" sets only the dynamic one. The
// lower-case "dynamicdrives" on its own, a plain drive list, an empty text and an unset value set
// neither. Both directions give the same results.
TEST_F(Hooks, RedirectDrives) {
    const struct {
        const char *drives, *all, *dynamic;
    } cases[] = {
        {"", "0", "0"},  {"*", "1", "1"}, {"C:;DynamicDrives", "0", "1"},
        {"dynamicdrives", "0", "0"}, {"C:;D:", "0", "0"}, {nullptr, "0", "0"},
    };
    for (bool import : {true, false}) {
        for (const auto& c : cases) {
            given({{"drivestoredirect", c.drives}});
            m_items.applyHook(QStringLiteral("hook_redirectdrives"), import);
            expect({{"RedirectDrives", c.all}, {"RedirectDynamicDrives", c.dynamic}}, c.drives ? c.drives : "unset");
        }
    }
}

// With mode 1, the program goes to "alternate shell" and the provider's shell and plug-in paths
// are filled in. The old shell sets the seamless mode: rdpinit in any case, with or without
// ".exe", gives 1, or keeps a stored 0. A VekShell path gives 2, and another shell leaves it
// unset. VEKStartProgram is 0 only when there is no program. In desktop mode the shell is kept,
// and a blank shell gives 0.
TEST_F(Hooks, RemoteApplicationModeImport) {
    const struct {
        const char *mode, *program, *shell, *seamlessBefore;
        const char *type, *seamless, *alternateShell, *remoteProgram, *plugin, *start;
    } cases[] = {
        {"1", "notepad.exe", "rdpinit.exe", nullptr,
         "1", "1", "notepad.exe", "C:\\Shell\\MyShell.exe", "C:\\Client\\VekSeamless.dll", "1"},
        {"1", "notepad.exe", "RDPINIT", nullptr, "1", "1", "notepad.exe", "C:\\Shell\\MyShell.exe",
         "C:\\Client\\VekSeamless.dll", "1"},
        {"1", "notepad.exe", "C:\\VEK\\VekShell.EXE", nullptr, "1", "2", "notepad.exe",
         "C:\\Shell\\MyShell.exe", "C:\\Client\\VekSeamless.dll", "1"},
        {"1", "notepad.exe", "explorer.exe", nullptr, "1", nullptr, "notepad.exe", "C:\\Shell\\MyShell.exe",
         "C:\\Client\\VekSeamless.dll", "1"},
        {"1", "notepad.exe", "rdpinit.exe", "0", "1", "0", "notepad.exe", "C:\\Shell\\MyShell.exe",
         "C:\\Client\\VekSeamless.dll", "1"},
        {"1", "notepad.exe", "rdpinit.exe", "2", "1", "1", "notepad.exe", "C:\\Shell\\MyShell.exe",
         "C:\\Client\\VekSeamless.dll", "1"},
        // No program: the empty text, and no program to start.
        {"1", nullptr, "rdpinit.exe", nullptr, "1", "1", "", "C:\\Shell\\MyShell.exe", "C:\\Client\\VekSeamless.dll",
         "0"},
        // A desktop: an unset shell counts as a program (the marker is not empty).
        {nullptr, nullptr, nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr, "1"},
        {"0", nullptr, "  ", nullptr, "0", nullptr, "  ", nullptr, nullptr, "0"},
        {"0", nullptr, "cmd.exe", nullptr, "0", nullptr, "cmd.exe", nullptr, nullptr, "1"},
    };
    for (const auto& c : cases) {
        given({{"remoteapplicationmode", c.mode}, {"remoteapplicationprogram", c.program},
               {"alternate shell", c.shell}, {"VEKSeamlessMode", c.seamlessBefore}});
        m_items.applyHook(QStringLiteral("hook_remoteapplicationmode"), true);
        expect({{"_connection type", c.type}, {"VEKSeamlessMode", c.seamless}, {"alternate shell", c.alternateShell},
                {"remoteapplicationprogram", c.remoteProgram}, {"plugindll", c.plugin}, {"VEKStartProgram", c.start}},
               c.shell ? c.shell : "unset");
    }
}

// Type 1 moves the program into "remoteapplicationprogram". Seamless 2 puts the provider's shell
// in "alternate shell", and any other value puts rdpinit.exe there. For type 0 or unset, a start
// program of "1" keeps the shell and command line; otherwise both become empty.
TEST_F(Hooks, RemoteApplicationModeExport) {
    const struct {
        const char *type, *seamless, *shell, *startProgram, *cmdline;
        const char *mode, *remoteProgram, *alternateShell, *plugin, *cmdlineAfter;
    } cases[] = {
        {"1", "2", "notepad.exe", nullptr, "a b", "1", "notepad.exe", "C:\\Shell\\MyShell.exe",
         "C:\\Client\\VekSeamless.dll", "a b"},
        {"1", "1", "notepad.exe", nullptr, nullptr, "1", "notepad.exe", "rdpinit.exe", "C:\\Client\\VekSeamless.dll",
         nullptr},
        {"1", nullptr, "notepad.exe", nullptr, nullptr, "1", "notepad.exe", "rdpinit.exe",
         "C:\\Client\\VekSeamless.dll", nullptr},
        // No program under "alternate shell": no marker lands in "remoteapplicationprogram".
        {"1", "2", nullptr, nullptr, nullptr, "1", nullptr, "C:\\Shell\\MyShell.exe", "C:\\Client\\VekSeamless.dll",
         nullptr},
        {"0", nullptr, "cmd.exe", "1", "x", "0", nullptr, "cmd.exe", nullptr, "x"},
        {"0", nullptr, "cmd.exe", "0", "x", "0", nullptr, "", nullptr, ""},
        {nullptr, nullptr, "cmd.exe", nullptr, nullptr, "0", nullptr, "", nullptr, ""},
    };
    for (const auto& c : cases) {
        given({{"_connection type", c.type}, {"VEKSeamlessMode", c.seamless}, {"alternate shell", c.shell},
               {"VEKStartProgram", c.startProgram}, {"remoteapplicationcmdline", c.cmdline}});
        m_items.applyHook(QStringLiteral("hook_remoteapplicationmode"), false);
        expect({{"remoteapplicationmode", c.mode}, {"remoteapplicationprogram", c.remoteProgram},
                {"alternate shell", c.alternateShell}, {"plugindll", c.plugin},
                {"remoteapplicationcmdline", c.cmdlineAfter}},
               c.type ? c.type : "unset");
    }
}

TEST_F(Hooks, RemoteApplicationModeRoundTrip) {
    given({{"_connection type", "1"}, {"VEKSeamlessMode", "2"}, {"alternate shell", "notepad.exe"}});
    m_items.applyHook(QStringLiteral("hook_remoteapplicationmode"), false);
    m_items.applyHook(QStringLiteral("hook_remoteapplicationmode"), true);
    EXPECT_EQ(text("alternate shell"), QStringLiteral("notepad.exe"));
    EXPECT_EQ(text("_connection type"), QStringLiteral("1"));
    EXPECT_EQ(text("VEKSeamlessMode"), QStringLiteral("2"));
}

// A host with a saved credential gets 0 when CredSSP is off or unset, and takes the prompt setting
// when CredSSP is 1. The port is dropped before asking ("srv:3389" asks for "srv"). A host without
// a saved credential takes the prompt setting. With no prompt setting nothing is stored.
TEST_F(Hooks, CredentialsImport) {
    m_provider.savedHosts = QStringList{QStringLiteral("srv")};
    const struct {
        const char *address, *credssp, *prompt, *allow;
    } cases[] = {
        {"srv:3389", nullptr, "1", "0"}, // saved credential, no CredSSP
        {"srv", "0", "1", "0"},
        {"srv", "1", "1", "1"},          // saved credential with CredSSP: the prompt setting
        {"other", nullptr, "1", "1"},
        {"other", nullptr, "0", "0"},
        {"other", nullptr, nullptr, nullptr}, // nothing to take over: no value, never the marker
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        given({{"full address", c.address}, {"enablecredsspsupport", c.credssp}, {"prompt for credentials", c.prompt},
               {"AllowCredentialSaving", "1"}});
        m_provider.asked.clear();
        m_items.applyHook(QStringLiteral("hook_credentials"), true);
        expect({{"AllowCredentialSaving", c.allow}}, c.address ? c.address : "unset");
        // No credential query may use notSetMarker() as its host, even when the address is unset.
        EXPECT_FALSE(m_provider.asked.contains(notSetMarker()));
    }
}

TEST_F(Hooks, CredentialsExport) {
    m_provider.savedHosts = QStringList{QStringLiteral("srv")};
    given({{"full address", "srv:3390"}, {"AllowCredentialSaving", "0"}, {"prompt for credentials", "1"}});
    m_items.applyHook(QStringLiteral("hook_credentials"), false);
    // On export, a saved credential for the host turns the prompt off. Exactly one query is made,
    // for "srv" without its port.
    expect({{"prompt for credentials", "0"}}, "saved");
    EXPECT_EQ(m_provider.asked, QStringList{QStringLiteral("srv")});
    given({{"full address", "other"}, {"AllowCredentialSaving", "0"}, {"prompt for credentials", "1"}});
    m_items.applyHook(QStringLiteral("hook_credentials"), false);
    expect({{"prompt for credentials", "1"}}, "not saved");
}

TEST_F(Hooks, PublicMode) {
    given({{"username", "bob"}, {"AllowCredentialSaving", "1"}});
    m_items.applyHook(QStringLiteral("hook_public_mode"), false);
    // The export changes nothing and writes no PublicMode.
    expect({{"username", "bob"}, {"PublicMode", nullptr}}, "export");
    // The import clears the user name, turns off the persistent bitmap cache and credential
    // saving, and sets PublicMode.
    m_items.applyHook(QStringLiteral("hook_public_mode"), true);
    expect({{"username", ""}, {"bitmapcachepersistenable", "0"}, {"PublicMode", "1"}, {"AllowCredentialSaving", "0"}},
           "import");
}

TEST_F(Hooks, MultiMonitor) {
    for (bool import : {true, false}) {
        m_provider.screens = 2;
        given({{"use multimon", "1"}, {"span monitors", "1"}});
        m_items.applyHook(QStringLiteral("hook_multimonitor"), import);
        expect({{"use multimon", "1"}, {"span monitors", "1"}}, "two screens");
        m_provider.screens = 1;
        // The second call reuses the values left by the first. With one screen, both keys are
        // removed in either direction.
        m_items.applyHook(QStringLiteral("hook_multimonitor"), import);
        expect({{"use multimon", nullptr}, {"span monitors", nullptr}}, "one screen");
    }
}

// The surrounding blanks and quotes are stripped, even when only one side is quoted, and a lone
// quote becomes the empty text. The rewritten value keeps its ValueFromFile flag.
TEST_F(Hooks, WorkingDirectory) {
    const struct {
        const char *before, *after;
    } cases[] = {
        {"  \"C:\\Work\"  ", "C:\\Work"}, {"\"C:\\Work", "C:\\Work"}, {"C:\\Work\"", "C:\\Work"},
        {"C:\\Work", "C:\\Work"},          {"\"", ""},                 {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        given({{"shell working directory", c.before}});
        if (c.before)
            m_items.findValue(QStringLiteral("shell working directory"))->flags = ValueFromFile;
        m_items.applyHook(QStringLiteral("hook_workingdirectory"), true);
        expect({{"shell working directory", c.after}}, c.before ? c.before : "unset");
        if (c.before) {
            EXPECT_EQ(m_items.findValue(QStringLiteral("shell working directory"))->flags, ValueFromFile);
        }
    }
}

// Exporting method 0 would give 0 for both keys. The signed usage keeps its "2", while the file
// value is rewritten to "0" and keeps its flag.
TEST_F(Hooks, SignedAndFileValuesKeepTheirFlags) {
    given({{"VEKGatewayUsageMethod", "0"}, {"gatewayusagemethod", "2"}, {"gatewayprofileusagemethod", "1"}});
    m_items.findValue(QStringLiteral("gatewayusagemethod"))->flags = ValueSigned;
    m_items.findValue(QStringLiteral("gatewayprofileusagemethod"))->flags = ValueFromFile;
    m_items.applyHook(QStringLiteral("hook_gateway"), false);
    expect({{"gatewayusagemethod", "2"}, {"gatewayprofileusagemethod", "0"}}, "frozen");
    EXPECT_EQ(m_items.findValue(QStringLiteral("gatewayprofileusagemethod"))->flags, ValueFromFile);
}

// The hook name is logged whether or not it is known. An unknown hook, and one that applyHook does
// not handle, both leave the single value alone.
TEST_F(Hooks, LogLinesAndUnknownHook) {
    given({{"a", "1"}});
    LogCapture log;
    m_items.applyHook(QStringLiteral("hook_nothing"), true);
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines()[0], QStringLiteral("(\"0x000e\",\"GovaConfig\")  Applying hook \"hook_nothing\" true"));
    EXPECT_EQ(log.lines()[1], QStringLiteral("(\"0x000a\",\"Main\")  done applying hook"));
    EXPECT_EQ(m_items.valueCount(), 1);
    log.clear();
    m_items.applyHook(QStringLiteral("hook_alternatefulladdress"), false); // not one of applyHook's
    EXPECT_TRUE(log.contains(QStringLiteral("\"hook_alternatefulladdress\" false")));
    EXPECT_EQ(m_items.valueCount(), 1);
}

} // namespace
