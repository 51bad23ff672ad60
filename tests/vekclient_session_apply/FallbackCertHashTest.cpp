// The fallback run's certificate hash beyond the session window: a run whose process is killed
// while it holds the zeros (a second process of this program, ended with TerminateProcess) leaves
// its record, the next start's restoreAbandoned gives the user's hash back, and a running run's
// record is never taken from it; two fallback runs of one server both give back the user's hash,
// not the other's zeros.
#include "app/settings/AppSettings.h"
#include "session/apply/FallbackCertHash.h"

#include <StartProcess.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <string>
#include <windows.h>

namespace {

const wchar_t kChildVariable[] = L"VEK_FALLBACK_CERTHASH_CHILD";
const QString kServer = QStringLiteral("srv-killed-fallback");
const QByteArray kUserHash = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f1011121314");

// Started again as the child, this program replaces the hash as a fallback run does and waits to
// be killed: nothing of it may give the hash back.
struct ChildRun {
    ChildRun() {
        wchar_t server[128];
        if (!GetEnvironmentVariableW(kChildVariable, server, 128))
            return;
        static FallbackCertHash* hash = new FallbackCertHash;
        hash->replace(QString::fromWCharArray(server));
        Sleep(INFINITE);
    }
} g_child;

bool zerosStored(const QString& server) {
    bool exists = false;
    return AppSettings::certHash(server, &exists) == QByteArray(20, '\0') && exists;
}

bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool recordExists(const QString& server) {
    HKEY key = nullptr;
    const std::wstring path = L"Software\\Quillmoor\\VEK-TSC\\FallbackCertHash\\" + server.toStdWString();
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool recordOwnedBy(const QString& server, DWORD process) {
    HKEY key = nullptr;
    const std::wstring path = L"Software\\Quillmoor\\VEK-TSC\\FallbackCertHash\\" + server.toStdWString();
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD owner = 0, size = sizeof owner;
    const bool read = RegQueryValueExW(key, L"Process", nullptr, nullptr, reinterpret_cast<BYTE*>(&owner), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return read && owner == process;
}

class Child {
public:
    explicit Child(const QString& server) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\"";
        SetEnvironmentVariableW(kChildVariable, server.toStdWString().c_str());
        // The child ends with this process even when the test itself is killed (a time-out).
        job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job)
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started = CreateProcessRetryingLostStart(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                                 nullptr, nullptr, &startup, &info);
        SetEnvironmentVariableW(kChildVariable, nullptr);
        if (started) {
            if (job)
                AssignProcessToJobObject(job, info.hProcess);
            ResumeThread(info.hThread);
        }
    }
    ~Child() {
        if (!started)
            return;
        kill();
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        if (job)
            CloseHandle(job);
    }
    void kill() {
        TerminateProcess(info.hProcess, 9);
        WaitForSingleObject(info.hProcess, 30000);
    }
    bool running() const { return WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    bool started = false;
    PROCESS_INFORMATION info{};
    HANDLE job = nullptr;
};

TEST(FallbackCertHash, AKilledRunLeavesARecordThatTheNextStartRestores) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "hash before" : "no hash before");
        AppSettings::setCertHash(kServer, kUserHash, !existed);
        Child child(kServer);
        ASSERT_TRUE(child.started) << GetLastError();
        ASSERT_TRUE(waitFor([&] { return zerosStored(kServer) || !child.running(); }));
        ASSERT_TRUE(child.running());
        EXPECT_TRUE(recordExists(kServer));
        // While the run lives, its record is its own.
        EXPECT_EQ(FallbackCertHash::restoreAbandoned(), 0);
        EXPECT_TRUE(zerosStored(kServer));

        child.kill();
        EXPECT_TRUE(zerosStored(kServer)) << "a killed process restores nothing itself";
        EXPECT_EQ(FallbackCertHash::restoreAbandoned(), 1);
        bool exists = false;
        const QByteArray after = AppSettings::certHash(kServer, &exists);
        EXPECT_EQ(exists, existed);
        EXPECT_EQ(after, existed ? kUserHash : QByteArray()) << after.toHex().toStdString();
        EXPECT_FALSE(recordExists(kServer));
        EXPECT_EQ(FallbackCertHash::restoreAbandoned(), 0);
    }
    AppSettings::setCertHash(kServer, QByteArray(), true);
}

// Two fallback runs of one server in two processes: the later one must not take the earlier one's
// zeros for the user's hash, and whichever is killed, the record brings the user's hash back.
TEST(FallbackCertHash, TwoRunsOfOneServerBothGiveBackTheUsersHash) {
    AppSettings::setCertHash(kServer, kUserHash, false);
    {
        SCOPED_TRACE("the other process first, then killed");
        Child child(kServer);
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(waitFor([&] { return zerosStored(kServer) || !child.running(); }));
        FallbackCertHash here;
        here.replace(kServer);
        EXPECT_EQ(here.savedHash(), kUserHash) << "not the other run's zeros: " << here.savedHash().toHex().toStdString();
        EXPECT_TRUE(here.existed());
        child.kill();
        EXPECT_EQ(FallbackCertHash::restoreAbandoned(), 0) << "the record is this run's now";
        here.restore();
        bool exists = false;
        EXPECT_EQ(AppSettings::certHash(kServer, &exists), kUserHash);
        EXPECT_FALSE(recordExists(kServer));
    }
    {
        SCOPED_TRACE("this process first, the other one later and killed");
        FallbackCertHash here;
        here.replace(kServer);
        Child child(kServer);
        ASSERT_TRUE(child.started);
        // The child's replace takes the record over; its zeros are already there.
        ASSERT_TRUE(waitFor([&] { return !child.running() || recordOwnedBy(kServer, child.info.dwProcessId); }));
        here.restore();
        EXPECT_TRUE(recordExists(kServer)) << "the other run still needs its record";
        child.kill();
        EXPECT_EQ(FallbackCertHash::restoreAbandoned(), 1);
        bool exists = false;
        EXPECT_EQ(AppSettings::certHash(kServer, &exists), kUserHash);
        EXPECT_FALSE(recordExists(kServer));
    }
    AppSettings::setCertHash(kServer, QByteArray(), true);
}

TEST(FallbackCertHash, AnEndedRunLeavesNoRecord) {
    AppSettings::setCertHash(kServer, kUserHash, false);
    {
        FallbackCertHash hash;
        hash.replace(kServer);
        EXPECT_TRUE(recordExists(kServer));
        EXPECT_TRUE(zerosStored(kServer));
        hash.restore();
        EXPECT_FALSE(recordExists(kServer));
    }
    bool exists = false;
    EXPECT_EQ(AppSettings::certHash(kServer, &exists), kUserHash);
    AppSettings::setCertHash(kServer, QByteArray(), true);
}

} // namespace
