// Decisions of a client run: the mode table, the action after the session, relaunch arguments
// and the auto-start options.
#include <gtest/gtest.h>

#include "app/startup/RunDecisions.h"

// Readable failures.
inline void PrintTo(const QStringList& list, std::ostream* out) { *out << list.join("|").toStdString(); }

namespace {

TEST(RunDecisions, ModeTable) {
    struct Row {
        int appMode;
        const char* type;
        const char* fileMode;
        bool force;
        int mode;
        bool own;
    };
    const Row rows[] = {
        {1, "1", "", false, 1, true},    // own mode asked for by the application setting
        {0, "1", "", false, 0, false},   // automatic: TS RemoteApp is tried first
        {0, "1", "2", false, 1, true},   // the file asks for the own mode
        {0, "1", "1", false, 2, false},  // the file asks for TS RemoteApp
        {1, "1", "1", false, 2, false},
        {2, "1", "2", false, 1, true},
        {0, "1", "1", true, 0, true},    // /forceVEK ignores the file
        {2, "1", "", true, 2, true},     // /forceVEK wins over SeamlessMode 2
        {2, "1", "1", true, 2, true},
        {1, "0", "", false, 1, false},   // a desktop connection is never seamless
        {1, "0", "2", true, 1, false},
        {1, "", "", false, 1, false},
    };
    for (const Row& r : rows) {
        const ModeDecision d = decideMode(r.appMode, r.type, r.fileMode, r.force);
        EXPECT_EQ(d.mode, r.mode) << r.appMode << r.type << r.fileMode << r.force;
        EXPECT_EQ(d.own, r.own) << r.appMode << r.type << r.fileMode << r.force;
        EXPECT_EQ(d.remoteApp, QString(r.type) == "1");
    }
}

TEST(RunDecisions, AfterSession) {
    SessionResults plain;
    EXPECT_EQ(decideAfterSession(0, plain).action, AfterSessionAction::End);

    SessionResults error;
    error.disconnectText = "The connection was lost.";
    AfterSession a = decideAfterSession(1, error);
    EXPECT_EQ(a.action, AfterSessionAction::AskDisconnectError);
    EXPECT_EQ(a.boxText, "The connection was lost.\n\nChoose Retry to return to logon dialog, "
                         "cancel to terminate.");

    SessionResults remoteApp = error;
    remoteApp.remoteAppErrorText = "The program could not be started.";
    remoteApp.tryingTsRemoteApp = true;
    a = decideAfterSession(0, remoteApp);
    EXPECT_EQ(a.action, AfterSessionAction::AskRemoteAppError);
    EXPECT_TRUE(a.boxText.startsWith("The program could not be started.\n\n"));

    SessionResults fallback;
    fallback.tryingTsRemoteApp = true;
    fallback.disconnectText = "ignored";
    EXPECT_EQ(decideAfterSession(0, fallback).action, AfterSessionAction::FallbackRelaunch);
    // Only automatic mode falls back.
    EXPECT_EQ(decideAfterSession(2, fallback).action, AfterSessionAction::AskDisconnectError);

    // A cancel ends the run, also while TS RemoteApp was being tried, and shows its own text
    // even without a disconnect text.
    SessionResults cancelled;
    cancelled.userCancelled = true;
    cancelled.tryingTsRemoteApp = true;
    a = decideAfterSession(0, cancelled);
    EXPECT_EQ(a.action, AfterSessionAction::AskDisconnectError);
    EXPECT_TRUE(a.boxText.startsWith("You've cancelled the connect.\n\n"));
}

// Both relaunches name the user's file as the connection and the copy of the run's values apart
// ("/retry:"), and take the run's modes along; the fallback adds its own options. The files come
// in the form Qt's file chooser gives (a file on a share among them) and go in the system's own
// form: the new client takes an argument that starts with '/' for an option.
TEST(RunDecisions, RelaunchArguments) {
    const QString user = "\\\\server\\share\\My Conns\\app.rdp";
    const QString copy = "C:\\Temp dir\\vekclient-retry-x.rdp";
    auto client = [&](bool withCopy, bool feedback, bool publicMode, bool readOnly, bool groupWithCm) {
        RelaunchedClient c;
        c.connectionFile = "//server/share/My Conns/app.rdp";
        c.retryCopy = withCopy ? QString("C:/Temp dir/vekclient-retry-x.rdp") : QString();
        c.feedback = feedback;
        c.publicMode = publicMode;
        c.readOnly = readOnly;
        c.groupWithCm = groupWithCm;
        return c;
    };
    const QString retry = "/retry:" + copy;
    struct Row {
        const char* what;
        RelaunchedClient client;
        bool saved, apc;
        QStringList edit, fallback;
    };
    const Row rows[] = {
        {"nothing carried", client(false, false, false, false, false), false, false,
         {user, "/edit"}, {user, "/forceVEK", "/fallback"}},
        {"the copy", client(true, false, false, false, false), false, false,
         {user, "/edit", retry}, {user, "/forceVEK", "/fallback", retry}},
        {"feedback", client(true, true, false, false, false), false, false,
         {user, "/edit", "/feedback", retry}, {user, "/forceVEK", "/fallback", "/feedback", retry}},
        {"public mode", client(true, false, true, false, false), false, false,
         {user, "/edit", "/public", retry}, {user, "/forceVEK", "/fallback", "/public", retry}},
        {"read-only", client(true, false, false, true, false), false, false,
         {user, "/edit", "/readonly", retry}, {user, "/forceVEK", "/fallback", "/readonly", retry}},
        {"grouped with the connection manager", client(true, false, false, false, true), false, false,
         {user, "/edit", "/groupwithcm", retry}, {user, "/forceVEK", "/fallback", "/groupwithcm", retry}},
        {"credentials on standard input", client(true, false, false, false, false), false, true,
         {user, "/edit", retry}, {user, "/forceVEK", "/fallback", retry, "/apc"}},
        {"a saved credential may be used", client(true, false, false, false, false), true, false,
         {user, "/edit", retry}, {user, "/allowcredentialsaving", "/forceVEK", "/fallback", retry}},
        {"everything", client(true, true, true, true, true), true, true,
         {user, "/edit", "/feedback", "/public", "/readonly", "/groupwithcm", retry},
         {user, "/allowcredentialsaving", "/forceVEK", "/fallback", "/feedback", "/public", "/readonly",
          "/groupwithcm", retry, "/apc"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(editRelaunchArguments(r.client), r.edit);
        const QStringList fallback = fallbackRelaunchArguments(r.client, r.saved, r.apc);
        EXPECT_EQ(fallback, r.fallback);
        // The user's file is the one file named; the copy comes only as the option's value.
        EXPECT_EQ(fallback.first(), user);
        EXPECT_FALSE(fallback.contains(copy));
    }
}

TEST(RunDecisions, AutoStartOptions) {
    struct Row { const char* text; unsigned n; };
    const Row rows[] = {{"0", 0}, {"2", 2}, {"3", 3}, {"7", 0}, {"abc", 0}, {"", 0}, {"-1", 0},
                        {"4294967297", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(autoStartOptions(r.text), r.n) << r.text;
}

} // namespace
