// The .rdp association: through the shell's association service on Vista and later (a recording
// façade and the real one), through the per-user and machine registry before. Writes the .rdp
// keys of HKCU and HKLM: own prefix.
#include <gtest/gtest.h>

#include <QSettings>

#include "RecordingShell.h"
#include "UtilTestSupport.h"
#include "app/util/DefaultHandler.h"

namespace {

// This per-user key's ProgID value is the user's own choice for .rdp.
const char kUserKey[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.rdp";
// This is the machine class key. setRegistry writes both its ProgID and its default value, which
// QSettings reaches under ".".
const char kMachineKey[] = "HKEY_LOCAL_MACHINE\\Software\\Classes\\.rdp";

// Resets both keys to a known state. Every value is removed first, then only non-null arguments
// are written, so a null QString leaves that value absent while an empty one would write it empty.
void setRegistry(const QString& user, const QString& machineProgId, const QString& machineDefault) {
    QSettings u(kUserKey, QSettings::NativeFormat);
    u.remove("ProgID");
    if (!user.isNull())
        u.setValue("ProgID", user);
    QSettings m(kMachineKey, QSettings::NativeFormat);
    m.remove("ProgID");
    m.remove(".");
    if (!machineProgId.isNull())
        m.setValue("ProgID", machineProgId);
    if (!machineDefault.isNull())
        m.setValue(".", machineDefault);
}

// The first argument is the Windows major version. 6 and 10 both go to the association service,
// here the recording façade, which logs each call as "method:arguments" and answers from isDefault
// or an injected HRESULT.
TEST(DefaultHandler, VistaAndLaterAskTheShell) {
    RecordingShell shell;
    shell.isDefault = true;
    EXPECT_TRUE(isDefaultRdpHandler(6, kRdpRegistrationName, kRdpProgId, ".rdp"));
    // The query passes the extension first and the registration name second; the set call below
    // takes them the other way round.
    EXPECT_EQ(shell.calls, QStringList{"queryAppIsDefault:.rdp|VEK Connection"});
    shell.isDefault = false;
    EXPECT_FALSE(isDefaultRdpHandler(10, kRdpRegistrationName, kRdpProgId, ".rdp"));

    // A shell without the service (Wine answers E_NOTIMPL): logged, counted as not default.
    shell.isDefault = true;
    // A failing HRESULT wins over isDefault being true. The answer is false, and the code is
    // logged in hex, so E_NOTIMPL shows as 80004001.
    shell.results["queryAppIsDefault"] = E_NOTIMPL;
    LogRecorder log;
    EXPECT_FALSE(isDefaultRdpHandler(10, kRdpRegistrationName, kRdpProgId, ".rdp"));
    EXPECT_TRUE(log.contains("QueryAppIsDefault failed: 80004001")) << log.text().toStdString();

    shell.calls.clear();
    EXPECT_TRUE(makeDefaultRdpHandler(10, kRdpRegistrationName, kRdpProgId, ".rdp"));
    EXPECT_EQ(shell.calls, QStringList{"setAppAsDefault:VEK Connection|.rdp"});
    shell.results["setAppAsDefault"] = E_NOTIMPL;
    EXPECT_FALSE(makeDefaultRdpHandler(10, kRdpRegistrationName, kRdpProgId, ".rdp"));
}

// Without a version argument the system's own shell is used, with COM initialised around the
// calls. Either answer passes, but a false one must come with its log line.
TEST(DefaultHandler, RealShellOfThisSystem) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    LogRecorder log;
    // Wine has no association service: both answer false and say why, nothing crashes.
    const bool isDefault = isDefaultRdpHandler(kRdpRegistrationName, kRdpProgId, ".rdp");
    if (!isDefault)
        EXPECT_TRUE(log.contains("QueryAppIsDefault failed:")) << log.text().toStdString();
    if (!makeDefaultRdpHandler(kRdpRegistrationName, kRdpProgId, ".rdp"))
        EXPECT_TRUE(log.contains("SetAppAsDefault failed:")) << log.text().toStdString();
    CoUninitialize();
}

TEST(DefaultHandler, BeforeVistaTheRegistryDecides) {
    // The recording shell exists only to prove it is never asked: with version 5 every answer
    // comes from the registry, as the final check on shell.calls confirms.
    RecordingShell shell; // must not be asked
    struct Row {
        const char* name;
        const char* user;
        const char* machineProgId;
        const char* machineDefault;
        bool expected;
    } rows[] = {
        {"per-user choice is ours (case ignored)", "quillmoor.vekclient.1", nullptr, nullptr, true},
        {"per-user choice is another program", "Other.Rdp", nullptr, "Quillmoor.VekClient.1", false},
        {"no choice anywhere", nullptr, nullptr, nullptr, true},
        {"machine class is ours", nullptr, "x", "Quillmoor.VekClient.1", true},
        {"machine class is another", nullptr, "x", "RDP.File", false},
    };
    // The rows show the order of precedence. A per-user ProgID decides alone, compared ignoring
    // case, so a foreign one beats a matching machine default. Without it, the machine key's
    // default value decides and its ProgID "x" plays no part. With nothing set, the client counts
    // as the default.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setRegistry(row.user ? QString(row.user) : QString(),
                    row.machineProgId ? QString(row.machineProgId) : QString(),
                    row.machineDefault ? QString(row.machineDefault) : QString());
        EXPECT_EQ(isDefaultRdpHandler(5, kRdpRegistrationName, kRdpProgId, ".rdp"), row.expected);
    }
    // Starting from foreign choices at both levels, makeDefault writes kRdpProgId as the per-user
    // ProgID. Since that value takes precedence, the query then answers true.
    setRegistry("Other.Rdp", "x", "RDP.File");
    EXPECT_TRUE(makeDefaultRdpHandler(5, kRdpRegistrationName, kRdpProgId, ".rdp"));
    EXPECT_EQ(QSettings(kUserKey, QSettings::NativeFormat).value("ProgID").toString(),
              QString(kRdpProgId));
    EXPECT_TRUE(isDefaultRdpHandler(5, kRdpRegistrationName, kRdpProgId, ".rdp"));
    EXPECT_TRUE(shell.calls.isEmpty()) << shell.calls.join(",").toStdString();
}

} // namespace
