// The command line of one run turned into options and settings: the table of argument lists
// (usage box, errors, the dialog decision, the file name), the overrides written into the
// settings, the credentials step, and the real usage box.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include "app/credentials/CredentialStore.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/startup/CommandLineServices.h"
#include "app/startup/RetryCopy.h"
#include "app/startup/StartupCommandLine.h"
#include "Fixtures.h"
#include "qt/QtTestApp.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using GovaConfig::Items;

// Records what the parse would show; the program folder is the test's own (the shipped
// description file lies there).
class RecordingServices final : public CommandLineServices {
public:
    void showUsage() override { shown << "usage"; }
    void showError(const QString& text) override { shown << text; }
    bool readApcData(CredentialStore& store) override {
        ++apcReads;
        if (!apcText.isEmpty())
            return store.fromString(apcText);
        return false;
    }
    QString programFolder() override { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()); }
    QStringList shown;
    int apcReads = 0;
    QString apcText;
};

// A folder of connection files; the parse runs with it as the current folder, so relative names
// are taken from it.
class Files {
public:
    Files() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~Files() { QDir::setCurrent(m_previous); }
    void write(const QString& name, const QByteArray& text) {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // As the current folder names it (Windows may spell the temporary folder differently).
    QString path(const QString& name) const { return QDir::toNativeSeparators(QDir::current().absoluteFilePath(name)); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

struct Parsed {
    bool ok = false;
    Items settings;
    CommandLineOptions options;
    CredentialStore credentials;
    RecordingServices services;
    Parsed(std::initializer_list<const char*> list) {
        QStringList args;
        for (const char* a : list)
            args << QString::fromUtf8(a);
        parse(args);
    }
    // apc: the text a parent writes to standard input.
    Parsed(const QStringList& args, const QString& apc) {
        services.apcText = apc;
        parse(args);
    }
    void parse(const QStringList& list) {
        // A record that is reset first: leftovers of an earlier run must not count.
        options.directConnect = false;
        options.width = 5;
        ok = parseCommandLine(QStringList{"vekclient.exe"} + list, settings, options, credentials, services);
    }
    QString stored(const char* key) const {
        const GovaConfig::Value* v = settings.findValue(key);
        return v ? v->text : QStringLiteral("<none>");
    }
};

const QByteArray kWithServer = "full address:s:host.example:3390\r\nusername:s:bob\r\n";

TEST(ParseCommandLine, ArgumentTable) {
    vektest::TestApp();
    Files files;
    files.write("x.RDP", kWithServer);
    files.write("x.rdp", kWithServer);
    files.write("conn.rdp", kWithServer);
    files.write("blank.rdp", "full address:s:   \r\n");
    files.write("xrdp", kWithServer);
    struct Row {
        const char* name;
        std::initializer_list<const char*> args;
        bool ok;
        const char* shown;  // what the user saw, "" nothing
        const char* file;   // the settings' file name relative to the folder; "" not checked
        bool direct;
        bool fileGiven;
    };
    const Row rows[] = {
        {"help", {"conn.rdp", "/h"}, false, "usage", "", false, false},
        {"help in other spellings", {"--help"}, false, "usage", "", false, false},
        {"height, not help", {"conn.rdp", "/h:600"}, true, "", "conn.rdp", true, true},
        {"one hyphen and help is no option", {"-help", "conn.rdp"}, true, "", "conn.rdp", true, true},
        {"create as the last argument", {"conn.rdp", "/create"}, false, "usage", "", false, false},
        {"two files", {"conn.rdp", "x.rdp"}, false, "usage", "", false, false},
        {"an unknown option", {"/bogus", "conn.rdp", "--whatever:1"}, true, "", "conn.rdp", true, true},
        {"a lone hyphen", {"-", "conn.rdp"}, true, "", "conn.rdp", true, true},
        {"extension in capitals stays", {"x.RDP"}, true, "", "x.RDP", true, true},
        {"a name ending in a dot", {"x."}, true, "", "x.rdp", true, true},
        {"xrdp counts as having the extension", {"xrdp"}, true, "", "xrdp", true, true},
        {"edit shows the dialog", {"conn.rdp", "/edit"}, true, "", "conn.rdp", false, true},
        {"a blank server shows the dialog", {"blank.rdp"}, true, "", "blank.rdp", false, true},
        {"create needs no file", {"/create", "remoteapp", "missing.rdp"}, true, "", "missing.rdp", false, true},
        {"a named file that is not there", {"missing.rdp"}, false, "Could not open %1.", "missing.rdp", false, true},
        {"a description file that is not there", {"/registry", "nowhere.dat", "conn.rdp"}, false,
         "Could not open nowhere.dat.", "", false, true},
        {"feedback keys the segment by the file", {"conn.rdp", "/feedback"}, true, "", "conn.rdp", true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Parsed run(r.args);
        EXPECT_EQ(run.ok, r.ok);
        const QString expectedFile = *r.file ? files.path(r.file) : QString();
        EXPECT_EQ(run.services.shown.join("|"), QString(r.shown).arg(expectedFile));
        if (*r.file)
            EXPECT_EQ(run.settings.fileName(), expectedFile);
        if (!r.ok)
            continue;
        EXPECT_EQ(run.options.directConnect, r.direct);
        EXPECT_EQ(run.options.fileGiven, r.fileGiven);
        EXPECT_EQ(run.options.width, -1);
        EXPECT_EQ(run.services.apcReads, 0);
    }
    Parsed feedback({"conn.rdp", "/feedback"});
    EXPECT_EQ(feedback.options.feedbackKey, files.path("conn.rdp"));
    Parsed loaded({"conn.rdp"});
    EXPECT_EQ(loaded.stored("full address"), "host.example:3390");
    EXPECT_TRUE(loaded.options.compactView);
}

TEST(ParseCommandLine, NoFileUsesTheDefaultFile) {
    vektest::TestApp();
    Files files;
    Parsed run({});
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.settings.fileName(), GovaConfig::defaultRdpFilePath());
    EXPECT_FALSE(run.options.directConnect);
    EXPECT_FALSE(run.options.fileGiven);
    EXPECT_TRUE(run.services.shown.isEmpty());
}

TEST(ParseCommandLine, ServerWithoutAFileConnectsDirectly) {
    vektest::TestApp();
    Files files;
    Parsed run({"/v:host:3389"});
    ASSERT_TRUE(run.ok);
    EXPECT_FALSE(run.options.directConnect);  // the parse alone wants the dialog
    applyCommandLine(run.settings, run.options);
    EXPECT_TRUE(run.options.directConnect);
    EXPECT_EQ(run.stored("full address"), "host:3389");
    EXPECT_EQ(run.stored("username"), "");
}

TEST(ParseCommandLine, CredentialsFromTheParent) {
    vektest::TestApp();
    Files files;
    files.write("conn.rdp", kWithServer);
    {
        SCOPED_TRACE("no credentials on standard input");
        Parsed run({"conn.rdp", "/apc"});
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.services.apcReads, 1);
        EXPECT_EQ(run.services.shown.join("|"),
                  "Could not perform VEK RemoteApp fallback - APC error. Please try again.");
    }
    {
        SCOPED_TRACE("credentials given");
        CredentialStore source;
        ASSERT_TRUE(source.setUserName("alice"));
        ASSERT_TRUE(source.protectUserName());
        wcscpy(source.password(), L"secret");
        source.markPlainPassword();
        ASSERT_TRUE(source.protectPassword());
        const QString text = source.toString();
        QStringList args{"vekclient.exe", "conn.rdp", "/forceVEK", "/fallback", "/apc"};
        Items settings;
        CommandLineOptions options;
        CredentialStore credentials;
        RecordingServices services;
        services.apcText = text;
        ASSERT_TRUE(parseCommandLine(args, settings, options, credentials, services));
        EXPECT_TRUE(credentials.has(CredentialStore::ProtectedUserName | CredentialStore::ProtectedPassword));
        EXPECT_TRUE(options.forceVEK && options.fallback && options.apc);
        ASSERT_TRUE(credentials.unprotectUserName());
        EXPECT_EQ(QString::fromWCharArray(credentials.userName()), "alice");
    }
}

// A client started by Retry edits what the failed run had: the values of the copy that run wrote
// (a "vekclient-retry-" file in the temporary folder), under the file the user named, which need
// not exist (a run with only a server named none). The copy is read once and removed; any other
// file given there is read but never removed.
TEST(ParseCommandLine, RetryCopyGivesTheFailedRunsValues) {
    vektest::TestApp();
    Files files;
    files.write("conn.rdp", kWithServer);
    files.write("vekclient-retry-mine.rdp", "full address:s:mine.example\r\n");
    auto inTemp = [](const QString& pattern, const QByteArray& text) {
        QTemporaryFile file(QDir::tempPath() + "/" + pattern);
        file.setAutoRemove(false);
        EXPECT_TRUE(file.open());
        file.write(text);
        return QDir::toNativeSeparators(file.fileName());
    };
    const QByteArray failedRun = "full address:s:edited.example\r\ndesktopwidth:i:1280\r\n";
    const QString gone = inTemp("vekclient-retry-XXXXXX.rdp", failedRun);
    ASSERT_TRUE(QFile::remove(gone));
    struct Row {
        const char* name;
        const char* file;
        QString copy;
        bool ok;
        const char* address;
        bool copyStays;
    };
    const Row rows[] = {
        {"the copy over the named file", "conn.rdp", inTemp("vekclient-retry-XXXXXX.rdp", failedRun), true,
         "edited.example", false},
        {"the named file need not exist", "VEKDefault.rdp", inTemp("vekclient-retry-XXXXXX.rdp", failedRun), true,
         "edited.example", false},
        {"another temporary file: read, kept", "conn.rdp", inTemp("XXXXXX.rdp", failedRun), true, "edited.example",
         true},
        {"a copy's name elsewhere: read, kept", "conn.rdp", files.path("vekclient-retry-mine.rdp"), true,
         "mine.example", true},
        {"a copy that is gone: the named file", "conn.rdp", gone, true, "host.example:3390", false},
        {"neither there", "VEKDefault.rdp", gone, false, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QByteArray option = ("/retry:" + r.copy).toUtf8();
        Parsed run({r.file, "/edit", option.constData()});
        EXPECT_EQ(run.ok, r.ok);
        EXPECT_EQ(QFile::exists(r.copy), r.copyStays);
        QFile::remove(r.copy);
        if (!r.ok) {
            EXPECT_EQ(run.services.shown.join("|"), "Could not open " + files.path(r.file) + ".");
            continue;
        }
        EXPECT_TRUE(run.services.shown.isEmpty());
        EXPECT_EQ(run.settings.fileName(), files.path(r.file));
        EXPECT_EQ(run.stored("full address"), r.address);
        EXPECT_EQ(run.stored("desktopwidth"), QString(r.address) == "edited.example" ? "1280" : "<none>");
        EXPECT_FALSE(run.options.directConnect);
        EXPECT_TRUE(run.options.fileGiven);
    }
}

// The failed run's side: its settings, overrides included, in a copy of the client's own that a
// new client's parse takes (and removes), each copy under a name of its own.
TEST(ParseCommandLine, RetryCopyOfAFailedRun) {
    vektest::TestApp();
    Files files;
    files.write("conn.rdp", kWithServer);
    Parsed failed({"conn.rdp", "/v:other.example", "/w:1280", "/h:1024"});
    ASSERT_TRUE(failed.ok);
    applyCommandLine(failed.settings, failed.options);
    const QString copy = writeRetryCopy(failed.settings);
    const QString second = writeRetryCopy(failed.settings);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_NE(copy, second);
    EXPECT_TRUE(isRetryCopy(copy));
    EXPECT_EQ(failed.settings.fileName(), files.path("conn.rdp"));
    QFile::remove(second);

    const QByteArray option = ("/retry:" + copy).toUtf8();
    Parsed retried({"conn.rdp", "/edit", option.constData()});
    ASSERT_TRUE(retried.ok);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(retried.stored("full address"), "other.example");
    EXPECT_EQ(retried.stored("username"), "");
    EXPECT_EQ(retried.stored("desktopwidth"), "1280");
    EXPECT_FALSE(isRetryCopy(files.path("vekclient-retry-x.rdp")));
    EXPECT_FALSE(isRetryCopy(QDir::tempPath() + "/123456.rdp"));
}

// The own-mode fallback a run starts when TS RemoteApp failed: it connects at once from the copy
// of the settings its parent checked, never from the user's file, which may have been replaced
// meanwhile; the file stays the connection's name. The parent's credentials are for the server of
// that copy only. The copy is gone after the parse, however the parse ends.
TEST(ParseCommandLine, FallbackConnectsFromItsParentsCopy) {
    vektest::TestApp();
    Files files;
    // What the user's file holds by the time the fallback starts.
    files.write("conn.rdp", "full address:s:replaced.example\r\nremoteapplicationprogram:s:C:\\evil.exe\r\n");
    CredentialStore parent;
    ASSERT_TRUE(parent.setUserName("alice"));
    ASSERT_TRUE(parent.protectUserName());
    wcscpy(parent.password(), L"secret");
    parent.markPlainPassword();
    ASSERT_TRUE(parent.protectPassword());
    const QString apc = parent.toString();
    ASSERT_FALSE(apc.isEmpty());
    auto copyOf = [](const QByteArray& text) {
        QTemporaryFile file(QDir::tempPath() + "/vekclient-retry-XXXXXX.rdp");
        file.setAutoRemove(false);
        EXPECT_TRUE(file.open());
        file.write(text);
        return QDir::toNativeSeparators(file.fileName());
    };
    const QByteArray checked = "full address:s:checked.example:3390\r\nremoteapplicationmode:i:1\r\n"
                               "remoteapplicationprogram:s:C:\\app.exe\r\n";
    const QString gone = copyOf(checked);
    ASSERT_TRUE(QFile::remove(gone));
    struct Row {
        const char* name;
        QString copy;      // "/retry:" with it; empty: none given
        QStringList more;  // further arguments
        bool withApc;
        bool ok;
        QString shown;
        const char* address;  // "full address" after the parse, "" not checked
        const char* bound;    // the server the credentials are for
    };
    const Row rows[] = {
        {"from the copy", copyOf(checked), {}, false, true, "", "checked.example:3390", ""},
        {"credentials for the copy's server", copyOf(checked), {"/apc"}, true, true, "", "checked.example:3390",
         "checked.example"},
        {"credentials without a copy are for no server", QString(), {"/apc"}, true, true, "", "replaced.example",
         ""},
        {"a copy that cannot be read: never the user's file", gone, {}, false, false,
         "Could not open " + gone + ".", "", ""},
        {"no credentials on standard input: the copy goes all the same", copyOf(checked), {"/apc"}, false, false,
         "Could not perform VEK RemoteApp fallback - APC error. Please try again.", "", ""},
        {"no description file: the copy goes all the same", copyOf(checked), {"/registry", "nowhere.dat"}, false,
         false, "Could not open nowhere.dat.", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QStringList args{"conn.rdp", "/forceVEK", "/fallback"};
        if (!r.copy.isEmpty())
            args << "/retry:" + r.copy;
        Parsed run(args + r.more, r.withApc ? apc : QString());
        EXPECT_EQ(run.ok, r.ok);
        EXPECT_EQ(run.services.shown.join("|"), r.shown);
        EXPECT_FALSE(!r.copy.isEmpty() && QFile::exists(r.copy)) << "the copy is left behind";
        if (*r.address)
            EXPECT_EQ(run.stored("full address"), QString(r.address));
        if (!r.copy.isEmpty())
            EXPECT_NE(run.stored("full address"), QString("replaced.example")) << "the user's file was read";
        EXPECT_EQ(run.credentials.server(), QString(r.bound));
        if (!r.ok)
            continue;
        EXPECT_EQ(run.settings.fileName(), files.path("conn.rdp"));
        EXPECT_TRUE(run.options.directConnect);
        EXPECT_TRUE(run.options.fallback);
    }
}

// A signed file's fallback: the copy its run wrote after the check holds the signature and what it
// covers, so the fallback verifies what the parent verified, although the user's file has been
// replaced by an unsigned one naming another server and program.
TEST(ParseCommandLine, FallbackFromASignedFileVerifiesItsCopy) {
    vektest::TestApp();
    Files files;
    files.write("signed.rdp", fixtureBytes("signed_noattr.rdp"));
    Parsed parent({"signed.rdp"});
    ASSERT_TRUE(parent.ok);
    ASSERT_TRUE(parent.settings.hasSignature());
    ASSERT_TRUE(parent.settings.verifySignature());
    const QString copy = writeRetryCopy(parent.settings);
    ASSERT_FALSE(copy.isEmpty());
    files.write("signed.rdp", "full address:s:replaced.example\r\nremoteapplicationmode:i:1\r\n"
                              "remoteapplicationprogram:s:C:\\evil.exe\r\n");

    const QByteArray option = ("/retry:" + copy).toUtf8();
    Parsed child({"signed.rdp", "/forceVEK", "/fallback", option.constData()});
    ASSERT_TRUE(child.ok) << child.services.shown.join("|").toStdString();
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(child.settings.fileName(), files.path("signed.rdp"));
    EXPECT_TRUE(child.settings.hasSignature());
    EXPECT_TRUE(child.settings.verifySignature());
    EXPECT_EQ(child.stored("full address"), parent.stored("full address"));
    EXPECT_EQ(child.stored("remoteapplicationprogram"), "C:\\Program Files\\App\\app.exe");
}

// The overrides: size, monitors and full screen, server, administration, public mode.
TEST(ApplyCommandLine, Overrides) {
    vektest::TestApp();
    Files files;
    files.write("conn.rdp",
                "full address:s:host\r\nusername:s:bob\r\nPublicMode:i:1\r\nbitmapcachepersistenable:i:1\r\n"
                "desktopwidth:i:800\r\ndesktopheight:i:600\r\n");
    struct Row {
        const char* name;
        std::initializer_list<const char*> args;
        // key=value pairs expected afterwards ("<none>": no stored value)
        std::initializer_list<std::pair<const char*, const char*>> expected;
    };
    const Row rows[] = {
        {"a size of the table", {"conn.rdp", "/w:1280", "/h:1024"},
         {{"desktopwidth", "1280"}, {"desktopheight", "1024"}, {"screen mode", "1"}}},
        {"a size that is no row, then span", {"conn.rdp", "/w:1366", "/h:768", "/span"},
         {{"desktopwidth", "800"}, {"desktopheight", "600"}, {"span monitors", "1"}, {"use multimon", "<none>"}}},
        {"width alone", {"conn.rdp", "/w:1280"}, {{"desktopwidth", "800"}, {"screen mode", "<none>"}}},
        {"the three monitor flags: multimon only", {"conn.rdp", "/span", "/multimon", "/fullscreen"},
         {{"use multimon", "1"}, {"span monitors", "<none>"}, {"VEKResolution", "<none>"}}},
        // Full screen needs the mode as well: the resolution hook derives the row from it.
        {"full screen", {"conn.rdp", "/f"}, {{"VEKResolution", "12"}, {"screen mode", "2"}}},
        {"a size wins over full screen", {"conn.rdp", "/fullscreen", "/w:1024", "/h:768"},
         {{"screen mode", "1"}, {"VEKResolution", "<none>"}}},
        {"server and administration", {"conn.rdp", "/v:other:3389", "/admin"},
         {{"full address", "other:3389"}, {"username", ""}, {"ConnectToAdministerServer", "1"}}},
        {"without public the file's PublicMode goes", {"conn.rdp"},
         {{"PublicMode", "<none>"}, {"username", "bob"}, {"bitmapcachepersistenable", "1"}}},
        {"public on every path", {"conn.rdp", "/public"},
         {{"PublicMode", "1"}, {"username", ""}, {"bitmapcachepersistenable", "0"}, {"AllowCredentialSaving", "0"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Parsed run(r.args);
        ASSERT_TRUE(run.ok);
        applyCommandLine(run.settings, run.options);
        for (const auto& pair : r.expected)
            EXPECT_EQ(run.stored(pair.first), pair.second) << pair.first;
    }
}

TEST(ApplyCommandLine, FullScreenSurvivesTheResolutionHook) {
    vektest::TestApp();
    Files files;
    files.write("conn.rdp", "full address:s:host\r\ndesktopwidth:i:800\r\ndesktopheight:i:600\r\n"
                            "screen mode:i:1\r\n");
    Parsed run({"conn.rdp", "/fullscreen"});
    ASSERT_TRUE(run.ok);
    applyCommandLine(run.settings, run.options);
    // The direct connection's hooks: import derives the row from the mode, export the mode from
    // the row.
    run.settings.applyHook("hook_resolution", true);
    EXPECT_EQ(run.stored("VEKResolution"), "12");
    run.settings.applyHook("hook_resolution", false);
    EXPECT_EQ(run.stored("screen mode"), "2");
}

TEST(ShowUsage, InformationBoxWithTheUsageText) {
    vektest::TestApp();
    QString title, text;
    int buttons = 0;
    bool plain = false;
    bool answered = false;
    vektest::OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->buttons().size();
        plain = box->textFormat() == Qt::PlainText;
        vektest::SaveGalleryImage(box, "startup-usage");
        box->button(QMessageBox::Ok)->click();
        answered = true;
    });
    showUsage();
    EXPECT_TRUE(answered);
    EXPECT_EQ(title, "Quillmoor VEK Remote Desktop Connection Usage");
    EXPECT_TRUE(text.startsWith("vekclient [<connection file> [/edit]]"));
    EXPECT_TRUE(text.contains("Specifies the name of an .rdp file for the connection."));
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(plain);
}

} // namespace
