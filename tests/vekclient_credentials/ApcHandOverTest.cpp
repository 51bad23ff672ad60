// The credential hand-over between two processes: this test plays the parent client, a small
// program plays the relaunched one. The child's program path has a blank in it, and a program is
// planted at the path's first blank, where an unquoted command line would start it instead.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <windows.h>

#include "CredentialsTestSupport.h"
#include "MessagePump.h"
#include "app/credentials/AnonymousPipeServer.h"
#include "app/credentials/ApcData.h"
#include "app/credentials/CredentialStore.h"

namespace {

QString moduleFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    QString folder = QString::fromWCharArray(path);
    return folder.left(folder.lastIndexOf(QLatin1Char('\\')));
}

// <temp>\vekapc-<pid>-<n>\vek.exe (planted) and <temp>\vekapc-<pid>-<n>\vek creds\apc child.exe.
class ChildFolder {
public:
    ChildFolder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // A folder per case: the child of the case before may still be ending, and its program
        // file can be neither deleted nor overwritten until it has.
        static int cases = 0;
        root = QString::fromWCharArray(temp) +
               QStringLiteral("vekapc-%1-%2").arg(GetCurrentProcessId()).arg(++cases);
        CreateDirectoryW(w(root).c_str(), nullptr);
        CreateDirectoryW(w(root + "\\vek creds").c_str(), nullptr);
        const QString source = moduleFolder() + "\\credentials_apc_child.exe";
        child = root + "\\vek creds\\apc child.exe";
        planted = root + "\\vek.exe";
        ok = CopyFileW(w(source).c_str(), w(child).c_str(), FALSE) &&
             CopyFileW(w(source).c_str(), w(planted).c_str(), FALSE);
    }
    ~ChildFolder()
    {
        DeleteFileW(w(child).c_str());
        DeleteFileW(w(planted).c_str());
        clearResults();
        RemoveDirectoryW(w(root + "\\vek creds").c_str());
        RemoveDirectoryW(w(root).c_str());
    }
    void clearResults()
    {
        DeleteFileW(w(child + ".result").c_str());
        DeleteFileW(w(planted + ".result").c_str());
    }
    // The child's report, once it is there and readable (the child's rename may still hold the
    // file for a moment); a text saying so after the time-out.
    QString waitForResult(DWORD ms = 20000)
    {
        QFile file(child + ".result");
        if (!PumpUntil([&] { return file.open(QIODevice::ReadOnly); }, ms))
            return QStringLiteral("<no result: %1>").arg(file.errorString());
        return QString::fromUtf8(file.readAll());
    }
    bool plantedRan() const { return QFile::exists(planted + ".result"); }

    static std::wstring w(const QString& s) { return s.toStdWString(); }
    QString root, child, planted;
    bool ok = false;
};

} // namespace

TEST(CredentialsApcTwoProcess, CredentialsReachTheChildWhosePathHasABlank)
{
    struct Row {
        const char* name;
        bool dataForm;
        QString user, password;
    };
    const Row rows[] = {
        {"memory form, 255-character user name", false, QString(254, QLatin1Char('u')) + "!", "Pass w0rd;;;x"},
        {"data form", true, "DOMAIN\\someone", QString(200, QLatin1Char('p'))},
    };
    ChildFolder folder;
    ASSERT_TRUE(folder.ok) << "could not copy the child program";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        folder.clearResults();
        ScopedProtector protector(row.dataForm ? noMemoryProtection() : nullptr);
        CredentialStore store;
        fill(store, row.user, row.password);
        {
            CredentialStore probe;
            fill(probe, row.user, row.password);
            EXPECT_GT((probe.toString().size() + 1) * 2, 520) << "more than one read of the child";
        }
        AnonymousPipeServer pipe;
        ASSERT_TRUE(relaunchWithCredentials(pipe, folder.child,
                                            row.dataForm ? "/apc /data" : "/apc", store));
        EXPECT_EQ(store.flags(), 0u) << "the parent's store is wiped by the hand-over";
        pipe.close();
        EXPECT_EQ(folder.waitForResult(), "ok\n" + row.user + "\n" + row.password + "\n");
        EXPECT_FALSE(folder.plantedRan()) << "the program at the path's first blank was started";
    }
}

TEST(CredentialsApcTwoProcess, DamagedOrMissingTextGivesTheChildNothing)
{
    ChildFolder folder;
    ASSERT_TRUE(folder.ok);
    CredentialStore source;
    fill(source, "user", "password");
    const QString good = source.toString();
    struct Row {
        const char* name;
        QString text; // written with its terminator; null: nothing written at all
    };
    const Row rows[] = {
        {"damaged Base64", "%%%%" + good.mid(4)},
        {"only five ';'", good.left(good.size() - 1)},
        {"nothing written", QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        folder.clearResults();
        AnonymousPipeServer pipe;
        ASSERT_TRUE(pipe.start(folder.child, "/apc"));
        if (!row.text.isNull()) {
            ASSERT_TRUE(pipe.write(row.text.utf16(), (row.text.size() + 1) * 2));
        }
        pipe.close();
        EXPECT_EQ(folder.waitForResult(), "fail\nflags 0\n");
        EXPECT_FALSE(folder.plantedRan());
    }
}

TEST(CredentialsApcTwoProcess, ServerStartsOnceAndReportsAProgramThatIsNotThere)
{
    ChildFolder folder;
    ASSERT_TRUE(folder.ok);
    LogCapture log;
    AnonymousPipeServer pipe;
    ASSERT_TRUE(pipe.start(folder.child, "/apc"));
    EXPECT_FALSE(pipe.start(folder.child, "/apc"));
    EXPECT_TRUE(log.contains("Could not create pipes.. already present"));
    pipe.close();
    EXPECT_EQ(folder.waitForResult(), "fail\nflags 0\n");

    AnonymousPipeServer missing;
    EXPECT_FALSE(missing.start(folder.root + "\\no such program.exe", "/apc"));
    EXPECT_TRUE(log.contains("Could not create process"));
    EXPECT_FALSE(missing.write("x", 1));
    EXPECT_TRUE(log.contains("Write error"));
    CredentialStore store;
    fill(store, "user", "password");
    AnonymousPipeServer again;
    EXPECT_FALSE(relaunchWithCredentials(again, folder.root + "\\no such program.exe", "/apc", store));
    EXPECT_EQ(store.flags(), 0u) << "wiped even when the child cannot start";
}
