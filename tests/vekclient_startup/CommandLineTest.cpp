// The command-line grammar: flag and value forms, first match wins, options taking the next
// argument, the connection file, the clear-recent rule and the extension rule.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/startup/CommandLine.h"

namespace {

// The program name is placed first, so the test arguments follow it as in a real argument list.
QStringList Args(std::initializer_list<const char*> list) {
    QStringList args{"vekclient.exe"};
    for (const char* a : list)
        args << QString::fromUtf8(a);
    return args;
}

struct Scanned {
    bool ok;
    CommandLineOptions options;
    ArgumentScan scan;
};

// Each call scans into freshly constructed options and scan results, so the untouched fields keep
// their initial values.
Scanned Scan(std::initializer_list<const char*> list) {
    Scanned s;
    s.ok = scanArguments(Args(list), s.options, s.scan);
    return s;
}

TEST(CommandLine, HelpHeightAndUnknownSpellings) {
    // "/h" is help, "/h:600" the height, "-help" an option nobody knows.
    Scanned help = Scan({"/h"});
    // Help makes the scan return false, with showUsage set and the failure text "Show help". Each
    // other help spelling in the loop also stops the scan.
    EXPECT_FALSE(help.ok);
    EXPECT_TRUE(help.scan.showUsage);
    EXPECT_EQ(help.scan.failure, "Show help");
    for (auto form : {"/?", "--help", "/help", "-h"})
        EXPECT_FALSE(Scan({form}).ok) << form;

    Scanned height = Scan({"/h:600"});
    EXPECT_TRUE(height.ok);
    EXPECT_EQ(height.options.height, 600);

    // An unknown option is skipped without showing usage, and the scan goes on to take the
    // following name as the connection file.
    Scanned unknown = Scan({"-help", "x.rdp"});
    EXPECT_TRUE(unknown.ok);
    EXPECT_FALSE(unknown.scan.showUsage);
    EXPECT_EQ(unknown.scan.fileName, "x.rdp");

    // Case matters; a lone "-" is an option that matches nothing.
    Scanned cased = Scan({"/Admin", "/forcevek", "-"});
    EXPECT_TRUE(cased.ok);
    EXPECT_FALSE(cased.options.admin);
    EXPECT_FALSE(cased.options.forceVEK);
    EXPECT_FALSE(cased.options.fileGiven);
}

TEST(CommandLine, OptionsTakingTheNextArgument) {
    // /create, /name and --registry each consume the next argument. "remoteapp" also sets
    // createRemoteApp, while "desktop" sets only create.
    Scanned create = Scan({"/create", "remoteapp", "/name", "My App", "--registry", "r.dat"});
    ASSERT_TRUE(create.ok);
    EXPECT_TRUE(create.options.create);
    EXPECT_TRUE(create.options.createRemoteApp);
    EXPECT_EQ(create.options.name, "My App");
    EXPECT_EQ(create.scan.registryFile, "r.dat");
    EXPECT_FALSE(create.options.fileGiven);  // consumed arguments are no connection file

    Scanned other = Scan({"/create", "desktop"});
    ASSERT_TRUE(other.ok);
    EXPECT_TRUE(other.options.create);
    EXPECT_FALSE(other.options.createRemoteApp);

    struct Row { std::initializer_list<const char*> args; const char* failure; };
    const Row rows[] = {
        {{"x.rdp", "/create"}, "create parameter has no argument"},
        {{"/name"}, "name parameter has no argument"},
        {{"/registry"}, "registry parameter has no argument"},
        {{"a.rdp", "b.rdp"}, "Already have a filename.."},
    };
    // A value option at the end of the list, or a second file name, fails the scan with showUsage
    // set and the matching failure text.
    for (const Row& row : rows) {
        Scanned s = Scan(row.args);
        EXPECT_FALSE(s.ok) << row.failure;
        EXPECT_TRUE(s.scan.showUsage) << row.failure;
        EXPECT_EQ(s.scan.failure, row.failure);
    }
}

TEST(CommandLine, ValuesFlagsAndShortForms) {
    // Short forms map onto the long options: -f is fullscreen, -p is public mode and /e sets edit
    // in the scan result. Only the first colon separates the name from the value, so /v:host:3389
    // keeps the port.
    Scanned s = Scan({"/w:1366", "-h:768", "/span", "/v:host:3389", "-f", "-p", "/e",
                      "--multimon", "/admin", "/fallback", "/allowcredentialsaving", "/readonly",
                      "/groupwithcm", "/recent", "/apc", "/feedback", "/forceVEK"});
    ASSERT_TRUE(s.ok);
    const CommandLineOptions& o = s.options;
    EXPECT_EQ(o.width, 1366);
    EXPECT_EQ(o.height, 768);
    EXPECT_TRUE(o.span && o.fullscreen && o.publicMode && o.multimon && o.admin);
    EXPECT_EQ(o.server, "host:3389");  // later colons stay in the value
    EXPECT_TRUE(o.fallback && o.allowCredentialSaving && o.readOnly && o.groupWithCm && o.recent);
    EXPECT_TRUE(o.apc && o.feedback && o.forceVEK);
    EXPECT_TRUE(s.scan.edit);
    EXPECT_FALSE(o.compactView);
    EXPECT_FALSE(o.fileGiven);

    // A width that is not a number reads as 0. Height keeps its initial -1, and directConnect and
    // compactView stay true.
    Scanned junk = Scan({"/w:abc"});
    ASSERT_TRUE(junk.ok);
    EXPECT_EQ(junk.options.width, 0);
    // Untouched fields keep their initial values.
    EXPECT_EQ(junk.options.height, -1);
    EXPECT_TRUE(junk.options.directConnect);
    EXPECT_TRUE(junk.options.compactView);
}

TEST(CommandLine, ClearRecentOnlyAlone) {
    // The result is 1 only when the sole argument is /clearrecent or --clearrecent. The
    // single-dash form, an extra argument or no argument at all give 0.
    EXPECT_EQ(isClearRecent(Args({"/clearrecent"})), 1);
    EXPECT_EQ(isClearRecent(Args({"--clearrecent"})), 1);
    EXPECT_EQ(isClearRecent(Args({"-clearrecent"})), 0);
    EXPECT_EQ(isClearRecent(Args({"/clearrecent", "x.rdp"})), 0);
    EXPECT_EQ(isClearRecent(Args({})), 0);
}

TEST(CommandLine, EnsureExtension) {
    struct Row { const char* in; const char* out; };
    // The extension is compared without regard to case and appended with a dot. "x." gains only
    // "rdp", and "xrdp" counts as already ending in rdp, so it is left unchanged. An empty name
    // becomes ".rdp".
    const Row rows[] = {
        {"x.RDP", "x.RDP"}, {"x.", "x.rdp"}, {"xrdp", "xrdp"}, {"x", "x.rdp"},
        {"C:\\a b\\conn.rdp", "C:\\a b\\conn.rdp"}, {"", ".rdp"},
    };
    for (const Row& row : rows) {
        QString name = row.in;
        ensureExtension(name, "rdp");
        EXPECT_EQ(name, QString(row.out)) << row.in;
    }
}

TEST(CommandLine, UsageText) {
    // The text must begin with the syntax line and the connection-file entry, end with the /edit
    // entry, and hold exactly ten blank-line separators between its entries.
    const QString text = usageText("rdp");
    EXPECT_TRUE(text.startsWith("vekclient [<connection file> [/edit]] [/v:<server[:port]>] "
                                "[/admin] [/fullscreen] [/w:<width> /h:<height>] [/public] "
                                "[/span] [/multimon]\n\n<connection file>\nSpecifies the name of "
                                "an .rdp file for the connection.\n\n/v:<server[:port]>\n"));
    EXPECT_TRUE(text.endsWith("\n/edit\nOpens the specified connection file for editing.\n"));
    EXPECT_EQ(text.count("\n\n"), 10);
}

} // namespace
