// Decisions of a client run: the mode table, the action after the session, relaunch arguments
// and the auto-start options.
#include <gtest/gtest.h>

#include "app/startup/RunDecisions.h"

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

TEST(RunDecisions, RelaunchArguments) {
    EditRelaunch plain;
    plain.connectionFile = "C:/Users/u/My Conns/app.rdp";
    EXPECT_EQ(editRelaunchArguments(plain), (QStringList{"C:/Users/u/My Conns/app.rdp", "/edit"}));
    // What the failed run had goes along: its values and the modes of its command line.
    EditRelaunch all;
    all.connectionFile = "a.rdp";
    all.retryCopy = "C:/Temp dir/vekclient-retry-x.rdp";
    all.feedback = all.publicMode = all.readOnly = all.groupWithCm = true;
    EXPECT_EQ(editRelaunchArguments(all), (QStringList{"a.rdp", "/edit", "/feedback", "/public", "/readonly",
                                                       "/groupwithcm", "/retry:C:/Temp dir/vekclient-retry-x.rdp"}));
    EXPECT_EQ(fallbackRelaunchArguments("a.rdp", false, false, false),
              (QStringList{"a.rdp", "/forceVEK", "/fallback"}));
    EXPECT_EQ(fallbackRelaunchArguments("a.rdp", true, true, true),
              (QStringList{"a.rdp", "/allowcredentialsaving", "/forceVEK", "/fallback",
                           "/feedback", "/apc"}));
}

TEST(RunDecisions, AutoStartOptions) {
    struct Row { const char* text; unsigned n; };
    const Row rows[] = {{"0", 0}, {"2", 2}, {"3", 3}, {"7", 0}, {"abc", 0}, {"", 0}, {"-1", 0},
                        {"4294967297", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(autoStartOptions(r.text), r.n) << r.text;
}

} // namespace
