// The KillProcesses list at start-up: real processes of two helper programs. Only the listed
// helper of the shell's own session ends; a name that also matches the shell's own program never
// ends the shell; another session's processes are left alone.
#include "ShellTestSupport.h"

#include "KillProcesses.h"
#include "ShellConfig.h"

#include <MessagePump.h>
#include <StartProcess.h>
#include <libcommon/ProcessUtils.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = L'\0';
    return path;
}

// The test ends its helpers. Their own end comes only after the test's time-out: one sweep over a
// busy session's processes can take half a minute, and a helper that had ended by itself was not
// there to be ended. It is still bounded, so a test that dies leaves none running for long.
constexpr wchar_t kHelperLifetimeMs[] = L"600000";

class Helper {
public:
    explicit Helper(const wchar_t* name)
    {
        std::wstring commandLine = L"\"" + BinFolder() + L"\\" + name + L".exe\" sleep " + kHelperLifetimeMs;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (CreateProcessRetryingLostStart(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                           &startup, &info)) {
            CloseHandle(info.hThread);
            m_process = info.hProcess;
        }
    }
    ~Helper()
    {
        if (m_process) {
            TerminateProcess(m_process, 0);
            CloseHandle(m_process);
        }
    }
    bool Started() const { return m_process != nullptr; }
    bool Running() const { return WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    bool Ends(DWORD ms = 5000) const { return WaitForSingleObject(m_process, ms) == WAIT_OBJECT_0; }
    // The kill finds processes by their module paths: the helper counts as started once its
    // program file is listed among its modules.
    bool Loaded(const wchar_t* module) const
    {
        const DWORD id = GetProcessId(m_process);
        return PumpUntil([&] { return IsProcessOfModule(id, module); }, 10000);
    }

private:
    HANDLE m_process = nullptr;
};

TEST(ShellKillProcesses, OnlyTheListedHelperOfTheOwnSessionEndsAndNeverTheShell)
{
    Helper target(L"shell_kill_target");
    Helper bystander(L"shell_kill_bystander");
    ASSERT_TRUE(target.Started());
    ASSERT_TRUE(bystander.Started());
    ASSERT_TRUE(target.Loaded(L"shell_kill_target"));
    ASSERT_TRUE(bystander.Loaded(L"shell_kill_bystander"));
    const DWORD session = OwnSessionId();

    // Another session's processes are not the shell's to end.
    EXPECT_EQ(KillSessionProcessesByModule(L"shell_kill_target", session + 1), 0u);
    EXPECT_TRUE(target.Running());

    EXPECT_EQ(KillSessionProcessesByModule(L"SHELL_KILL_TARGET", session), 1u);
    EXPECT_TRUE(target.Ends());
    EXPECT_TRUE(bystander.Running());

    // "shell_kill" is also part of this program's own path: everything else matching ends, this
    // process does not.
    EXPECT_EQ(KillSessionProcessesByModule(L"shell_kill", session), 1u);
    EXPECT_TRUE(bystander.Ends());

    EXPECT_EQ(KillSessionProcessesByModule(L"", session), 0u);
}

TEST(ShellKillProcesses, TheListComesFromTheRegistry)
{
    RegistryKeyScope user(HKEY_CURRENT_USER, kKillProcessesKey);
    user.SetDword(L"shell_kill_target.exe", 0);
    user.SetDword(L"shell_kill_bystander.exe", 1); // not a 0: not listed
    Helper target(L"shell_kill_target");
    Helper bystander(L"shell_kill_bystander");
    ASSERT_TRUE(target.Started());
    ASSERT_TRUE(bystander.Started());
    ASSERT_TRUE(target.Loaded(L"shell_kill_target"));
    ASSERT_TRUE(bystander.Loaded(L"shell_kill_bystander"));
    KillListedProcesses(ReadZeroValueNames(kKillProcessesKey));
    EXPECT_TRUE(target.Ends());
    EXPECT_TRUE(bystander.Running());
}

} // namespace
