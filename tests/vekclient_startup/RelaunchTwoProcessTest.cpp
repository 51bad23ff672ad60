// Relaunching the client, two processes: this test plays the parent client, a small program that
// parses its command line as the client does plays the relaunched one. The child's path and the
// connection file's path have blanks in them, and a program is planted at the child path's
// first blank, where an unquoted command line would start it instead.
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <windows.h>

#include "MessagePump.h"
#include "StartProcess.h"
#include "app/credentials/AnonymousPipeServer.h"
#include "app/credentials/CredentialStore.h"
#include "app/settings/Items.h"
#include "app/startup/Relaunch.h"
#include "app/startup/RetryCopy.h"
#include "app/startup/RunDecisions.h"

namespace {

std::wstring W(const QString& s) { return s.toStdWString(); }

QString ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const QString file = QString::fromWCharArray(path);
    return file.left(file.lastIndexOf(QLatin1Char('\\')));
}

// <temp>\vekstart-<pid>\vek.exe (planted), ...\vek start\startup child.exe and
// ...\my files\conn.rdp.
class ChildFolder {
public:
    ChildFolder() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // A folder of each case's own: a child of the case before may still be ending, its program
        // file still in use, on a loaded machine.
        static int cases = 0;
        root = QString::fromWCharArray(temp) + QStringLiteral("vekstart-%1-%2").arg(GetCurrentProcessId()).arg(++cases);
        CreateDirectoryW(W(root).c_str(), nullptr);
        CreateDirectoryW(W(root + "\\vek start").c_str(), nullptr);
        CreateDirectoryW(W(root + "\\my files").c_str(), nullptr);
        const QString source = ModuleFolder() + "\\vekclient_startup_child.exe";
        child = root + "\\vek start\\startup child.exe";
        planted = root + "\\vek.exe";
        file = root + "\\my files\\conn.rdp";
        registry = ModuleFolder() + "\\extrasettings.dat";
        QFile rdp(file);
        ok = CopyFileW(W(source).c_str(), W(child).c_str(), FALSE) &&
             CopyFileW(W(source).c_str(), W(planted).c_str(), FALSE) && rdp.open(QIODevice::WriteOnly) &&
             rdp.write("full address:s:host.example\r\n") > 0;
    }
    ~ChildFolder() {
        clearResults();
        DeleteFileW(W(child).c_str());
        DeleteFileW(W(planted).c_str());
        DeleteFileW(W(file).c_str());
        RemoveDirectoryW(W(root + "\\vek start").c_str());
        RemoveDirectoryW(W(root + "\\my files").c_str());
        RemoveDirectoryW(W(root).c_str());
    }
    void clearResults() {
        DeleteFileW(W(child + ".result").c_str());
        DeleteFileW(W(planted + ".result").c_str());
    }
    // The child's report once it is there and readable; a text saying so after the time-out.
    QString waitForResult(DWORD ms = 30000) {
        QFile result(child + ".result");
        if (!PumpUntil([&] { return result.open(QIODevice::ReadOnly); }, ms))
            return QStringLiteral("<no result: %1>").arg(result.errorString());
        return QString::fromUtf8(result.readAll());
    }
    bool plantedRan() const { return QFile::exists(planted + ".result"); }
    // What the child reports for a parse of the connection file; server: the address it connects
    // to, bound: the server the credentials are for. Its recent item is the file.
    QString expected(bool ok, const QString& shown, bool apc, bool direct, const QString& user,
                     const QString& server = QStringLiteral("host.example"), const QString& bound = QString()) const {
        return QStringLiteral("parse %1\nshown %2\nfile %3\nfileGiven 1\napc %4\ndirect %5\nuser %6\nserver %7\n"
                              "bound %8\nrecent %9\n")
            .arg(ok ? QStringLiteral("ok") : QStringLiteral("failed"), shown, ok ? file : QString())
            .arg(apc ? 1 : 0)
            .arg(direct ? 1 : 0)
            .arg(user, ok ? server : QString(), bound, ok ? file : QString());
    }

    QString root, child, planted, file, registry;
    bool ok = false;
};

void Fill(CredentialStore& store, const QString& user, const wchar_t* password) {
    ASSERT_TRUE(store.setUserName(user));
    ASSERT_TRUE(store.protectUserName());
    wcscpy(store.password(), password);
    store.markPlainPassword();
    ASSERT_TRUE(store.protectPassword());
}

TEST(StartupRelaunchTwoProcess, ArgumentTextQuotesWhatHasBlanks) {
    EXPECT_EQ(relaunchArgumentText({"C:\\my files\\a.rdp", "/forceVEK", "/fallback", "/apc"}),
              "\"C:\\my files\\a.rdp\" /forceVEK /fallback /apc");
    EXPECT_EQ(relaunchArgumentText({"C:\\a.rdp", "/edit"}), "C:\\a.rdp /edit");
    EXPECT_EQ(relaunchArgumentText({}), "");
}

TEST(StartupRelaunchTwoProcess, FallbackWithCredentials) {
    ChildFolder folder;
    ASSERT_TRUE(folder.ok) << "could not prepare the child's folder";
    CredentialStore store;
    Fill(store, "DOMAIN\\alice", L"pass word;;;");
    ASSERT_TRUE(relaunchWithData(folder.child, {folder.file, "/registry", folder.registry, "/forceVEK", "/fallback",
                                                "/apc"},
                                 store));
    EXPECT_EQ(store.flags(), 0u) << "the parent's store is wiped by the hand-over";
    EXPECT_EQ(folder.waitForResult(), folder.expected(true, "", true, true, "DOMAIN\\alice"));
    EXPECT_FALSE(folder.plantedRan()) << "the program at the path's first blank was started";
}

// What a parent does before a fallback: the settings it checked, written to a private copy.
static void writeParentsCopy(const ChildFolder& folder, RelaunchedClient& relaunch) {
    GovaConfig::Items settings;
    ASSERT_TRUE(settings.loadRegistry(folder.registry));
    settings.setFileName(folder.file);
    ASSERT_TRUE(settings.load());
    relaunch.connectionFile = folder.file;
    relaunch.retryCopy = writeRetryCopy(settings);
    ASSERT_FALSE(relaunch.retryCopy.isEmpty());
}

// The fallback as a run starts it: a copy of the settings it checked, written after the check, is
// what the child connects from, although the user's file names another server by the time the
// child starts; the credentials handed over are for the checked server alone, and the copy is gone
// once the child has read it.
TEST(StartupRelaunchTwoProcess, FallbackFromItsParentsCopy) {
    ChildFolder folder;
    ASSERT_TRUE(folder.ok) << "could not prepare the child's folder";
    RelaunchedClient relaunch;
    ASSERT_NO_FATAL_FAILURE(writeParentsCopy(folder, relaunch));
    {
        QFile replaced(folder.file);
        ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        replaced.write("full address:s:replaced.example\r\n");
    }
    CredentialStore store;
    Fill(store, "alice", L"secret");
    ASSERT_TRUE(relaunchWithData(folder.child,
                                 fallbackRelaunchArguments(relaunch, false, true) + QStringList{"/registry", folder.registry},
                                 store));
    EXPECT_EQ(folder.waitForResult(), folder.expected(true, "", true, true, "alice", "host.example", "host.example"));
    EXPECT_FALSE(QFile::exists(relaunch.retryCopy)) << "the copy is left behind";
    EXPECT_FALSE(folder.plantedRan());
}

// A child that fails before it reads its copy (no credentials arrive) removes it all the same.
TEST(StartupRelaunchTwoProcess, FallbackCopyGoesWhenTheChildFails) {
    ChildFolder folder;
    ASSERT_TRUE(folder.ok);
    RelaunchedClient relaunch;
    ASSERT_NO_FATAL_FAILURE(writeParentsCopy(folder, relaunch));
    AnonymousPipeServer pipe;
    ASSERT_TRUE(pipe.start(folder.child, relaunchArgumentText(fallbackRelaunchArguments(relaunch, false, true) +
                                                              QStringList{"/registry", folder.registry})));
    pipe.close();
    EXPECT_EQ(folder.waitForResult(),
              folder.expected(false, "Could not perform VEK RemoteApp fallback - APC error. Please try again.;", true,
                              true, ""));
    EXPECT_FALSE(QFile::exists(relaunch.retryCopy)) << "the copy is left behind";
}

TEST(StartupRelaunchTwoProcess, EditRelaunchDetached) {
    ChildFolder folder;
    ASSERT_TRUE(folder.ok);
    ASSERT_TRUE(relaunchDetached(folder.child, {folder.file, "/registry", folder.registry, "/edit"}));
    EXPECT_EQ(folder.waitForResult(), folder.expected(true, "", false, false, ""));
    EXPECT_FALSE(folder.plantedRan());
    EXPECT_FALSE(relaunchDetached(folder.root + "\\no such program.exe", {"/edit"}));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// "/apc" with nothing on standard input: the child refuses with the error box and exit code 1
// before it reads any file (the dialog decision is never reached).
TEST(StartupRelaunchTwoProcess, ApcWithoutStandardInput) {
    ChildFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString error = "Could not perform VEK RemoteApp fallback - APC error. Please try again.;";
    const QString arguments = "\"" + folder.file + "\" /registry \"" + folder.registry + "\" /apc";
    {
        SCOPED_TRACE("no standard input at all");
        folder.clearResults();
        std::wstring commandLine = W("\"" + folder.child + "\" " + arguments);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;  // every standard handle null
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessRetryingLostStart(W(folder.child).c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                                                   CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process));
        CloseHandle(process.hThread);
        const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child waits for input that never comes";
        if (waited != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 99);  // leave nothing running
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(folder.waitForResult(), folder.expected(false, error, true, true, ""));
    }
    {
        SCOPED_TRACE("a pipe that ends without a word");
        folder.clearResults();
        AnonymousPipeServer pipe;
        ASSERT_TRUE(pipe.start(folder.child, arguments));
        pipe.close();
        EXPECT_EQ(folder.waitForResult(), folder.expected(false, error, true, true, ""));
    }
    EXPECT_FALSE(folder.plantedRan());
}

} // namespace
