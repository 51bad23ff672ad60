// Program launch and the held launches of the shell initialisation: real programs started through
// the Windows shell (their working folder checked), the failure message, the order of held
// launches under a race with the task thread, and the ShellInit timer of the tray window.
#include "ShellTestSupport.h"

#include "ShellLaunch.h"
#include "ShellState.h"
#include "ShellTray.h"

#include <verify/VekVerify.h>

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <string>

namespace {

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = L'\0';
    return path;
}

std::wstring HelperPath() { return BinFolder() + L"\\shell_test_helper.exe"; }

std::wstring TempFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, path);
    return path; // ends in a backslash
}

std::string Utf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c < 128 ? c : '?');
    return out;
}

// What the helper wrote, or empty when the file did not appear in time.
std::wstring WaitForFileText(const std::wstring& file, DWORD ms = 10000)
{
    std::wstring text;
    WaitUntil(
        [&] {
            HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                return false;
            wchar_t buffer[MAX_PATH + 1] = {};
            DWORD read = 0;
            ReadFile(handle, buffer, sizeof(buffer) - sizeof(wchar_t), &read, nullptr);
            CloseHandle(handle);
            text.assign(buffer, read / sizeof(wchar_t));
            return read > 0;
        },
        ms);
    return text;
}

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// The app struct the client's library makes of an .rdp text.
Bytes AppStructFor(const std::string& rdp)
{
    AppStruct* appStruct = FillAppStruct(rdp.data(), static_cast<uint32_t>(rdp.size()));
    if (!appStruct)
        return Bytes();
    Bytes block(reinterpret_cast<const uint8_t*>(appStruct),
                reinterpret_cast<const uint8_t*>(appStruct) + appStruct->size);
    FreeAppstruct(appStruct);
    return block;
}

int Launch(const Bytes& appStruct)
{
    return ProcessAppstruct(appStruct.data(), static_cast<uint32_t>(appStruct.size()), &LaunchApplication, nullptr);
}

// Records launches instead of starting them.
std::mutex g_lock;
std::vector<std::wstring> g_started;
bool Record(const LaunchEntry& entry)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_started.push_back(entry.program);
    return true;
}
std::vector<std::wstring> Started()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_started;
}

class ShellLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TheExecutionQueue().ResetForTests();
        TheExecutionQueue().SetExecutorForTests(nullptr);
        std::lock_guard<std::mutex> lock(g_lock);
        g_started.clear();
    }
    void TearDown() override
    {
        TheExecutionQueue().SetExecutorForTests(nullptr);
        TheExecutionQueue().ResetForTests();
    }
};

TEST_F(ShellLaunchTest, ProgramStartsInItsOwnFolderOrTheGivenOne)
{
    TheExecutionQueue().MarkDone();
    const std::wstring out1 = TempFolder() + L"vek-shell-cwd-1.txt";
    const std::wstring out2 = TempFolder() + L"vek-shell-cwd-2.txt";
    DeleteFileW(out1.c_str());
    DeleteFileW(out2.c_str());

    EXPECT_EQ(Launch(AppStructFor("remoteapplicationprogram:s:" + Utf8(HelperPath()) +
                                  "\nremoteapplicationcmdline:s:cwd " + Utf8(out1) + "\n")),
              0);
    EXPECT_EQ(WithoutTrailingBackslash(WaitForFileText(out1)), BinFolder());

    const std::wstring folder = WithoutTrailingBackslash(TempFolder());
    EXPECT_EQ(Launch(AppStructFor("remoteapplicationprogram:s:" + Utf8(HelperPath()) +
                                  "\nremoteapplicationcmdline:s:cwd " + Utf8(out2) +
                                  "\nshell working directory:s:" + Utf8(folder) + "\n")),
              0);
    EXPECT_EQ(WithoutTrailingBackslash(WaitForFileText(out2)), folder);
    DeleteFileW(out1.c_str());
    DeleteFileW(out2.c_str());
}

TEST_F(ShellLaunchTest, AProgramThatCannotStartShowsTheErrorAndFails)
{
    DialogWatcher watcher;
    TheExecutionQueue().MarkDone();
    const std::string program = "C:\\vek-no-such-folder\\missing.exe";
    EXPECT_EQ(Launch(AppStructFor("remoteapplicationprogram:s:" + program + "\n")), 1);
    // The Windows shell may show its own message first (the launch asks for its UI).
    std::vector<DialogWatcher::Seen> ours;
    for (const DialogWatcher::Seen& seen : watcher.Take()) { // the launch returned: every box is answered
        if (seen.caption == "VEK RemoteApp Error")
            ours.push_back(seen);
    }
    ASSERT_EQ(ours.size(), 1u);
    const std::string prefix = "The program " + program +
                               " was not found.\nFor assistance, contact your system administrator.\nError code: 0x";
    EXPECT_EQ(ours[0].text.substr(0, prefix.size()), prefix) << ours[0].text;
    EXPECT_GT(ours[0].text.size(), prefix.size());
}

TEST(ShellLaunchText, ErrorNumberInHexadecimal)
{
    EXPECT_EQ(LaunchFailureText(L"x.exe", 2),
              L"The program x.exe was not found.\nFor assistance, contact your system administrator.\nError code: 0x2");
    EXPECT_EQ(LaunchFailureText(L"y", 0x4c7).substr(LaunchFailureText(L"y", 0x4c7).size() - 5), L"0x4c7");
    EXPECT_EQ(LaunchFailureText(std::wstring(5000, L'p'), 2).size(), 4096u);
}

// A real initialisation run (a program that runs 300 ms stands for runonce.exe): launches that
// arrive meanwhile are held and start afterwards in arrival order.
TEST_F(ShellLaunchTest, LaunchesDuringTheInitialisationStartAfterItInArrivalOrder)
{
    ExecutionQueue& queue = TheExecutionQueue();
    queue.SetExecutorForTests(&Record);
    ExecuteParallelState* state = new ExecuteParallelState();
    state->info.cbSize = sizeof state->info;
    state->info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT;
    const std::wstring helper = HelperPath();
    state->info.lpFile = helper.c_str();
    state->info.lpParameters = L"sleep 300";
    state->info.nShow = SW_SHOW;
    state->generation = queue.BeginInitialisation();
    auto run = std::async(std::launch::async, [state] { return ExecuteParallel(state); });

    for (const wchar_t* program : {L"one.exe", L"two.exe", L"three.exe"})
        EXPECT_TRUE(queue.AddIfHeld(LaunchEntry{program, {}, {}}));
    queue.RunAll(); // not done yet: starts nothing
    EXPECT_TRUE(Started().empty());
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(run.get(), 0u);
    EXPECT_TRUE(queue.IsDone());
    queue.RunAll();
    EXPECT_EQ(Started(), (std::vector<std::wstring>{L"one.exe", L"two.exe", L"three.exe"}));
    // Afterwards launches start at once.
    EXPECT_FALSE(queue.AddIfHeld(LaunchEntry{L"four.exe", {}, {}}));
}

TEST_F(ShellLaunchTest, AnInitialisationThatCannotStartStillEndsAndAnOlderRunDecidesNothing)
{
    ExecutionQueue& queue = TheExecutionQueue();
    ExecuteParallelState* failing = new ExecuteParallelState();
    failing->info.cbSize = sizeof failing->info;
    failing->info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    failing->info.lpFile = L"C:\\vek-no-such-folder\\runonce.exe";
    failing->generation = queue.BeginInitialisation();
    EXPECT_EQ(ExecuteParallel(failing), 1u);
    EXPECT_TRUE(queue.IsDone());

    // A run of an earlier hello ends while a later initialisation runs: still not done.
    const uint32_t older = queue.BeginInitialisation();
    const uint32_t newer = queue.BeginInitialisation();
    queue.FinishInitialisation(older);
    EXPECT_FALSE(queue.IsDone());
    queue.FinishInitialisation(newer);
    EXPECT_TRUE(queue.IsDone());
}

// The read thread appends while the task thread starts the held launches and the initialisation
// ends at a random moment: every launch starts exactly once, in arrival order.
TEST_F(ShellLaunchTest, NoLaunchIsLostOrReorderedUnderARace)
{
    ExecutionQueue& queue = TheExecutionQueue();
    queue.SetExecutorForTests(&Record);
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_started.clear();
        }
        queue.ResetForTests();
        const uint32_t generation = queue.BeginInitialisation();
        constexpr int kLaunches = 200;
        const int finishAt = static_cast<int>(random() % kLaunches);
        std::atomic<bool> readerDone{false};
        std::thread reader([&] {
            for (int i = 0; i < kLaunches; ++i) {
                if (i == finishAt)
                    queue.FinishInitialisation(generation);
                LaunchEntry entry{std::to_wstring(i), {}, {}};
                if (!queue.AddIfHeld(entry))
                    Record(entry); // started at once by the read thread
                if (i % 17 == 0)
                    Sleep(0);
            }
            readerDone = true;
        });
        // The ShellInit timer's part: once done, start what is held.
        std::thread timer([&] {
            while (!readerDone || queue.Count() > 0) {
                if (queue.IsDone())
                    queue.RunAll();
                Sleep(0);
            }
        });
        reader.join();
        timer.join();
        std::vector<std::wstring> expected;
        for (int i = 0; i < kLaunches; ++i)
            expected.push_back(std::to_wstring(i));
        ASSERT_EQ(Started(), expected) << "round " << round;
    }
}

// The tray window's ShellInit timer starts the held launches, and runs again when an
// initialisation starts after it had stopped.
TEST_F(ShellLaunchTest, ShellInitTimerStartsHeldLaunchesAgainAfterANewInitialisation)
{
    ResetShellStateForTests();
    ExecutionQueue& queue = TheExecutionQueue();
    queue.SetExecutorForTests(&Record);
    std::promise<DWORD> threadId;
    std::atomic<int> initTicks{0}; // ShellInit timer messages the tray window got
    std::thread pump([&] {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        CreateTaskbar();
        threadId.set_value(GetCurrentThreadId());
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_TIMER && message.wParam == kShellInitTimerId)
                ++initTicks;
            DispatchMessageW(&message);
        }
        DestroyWindow(ShellTrayWindow());
    });
    const DWORD pumpId = threadId.get_future().get();
    ASSERT_NE(ShellTrayWindow(), nullptr);

    uint32_t generation = queue.BeginInitialisation();
    EXPECT_TRUE(queue.AddIfHeld(LaunchEntry{L"a.exe", {}, {}}));
    EXPECT_TRUE(queue.AddIfHeld(LaunchEntry{L"b.exe", {}, {}}));
    // Two ticks of the timer while the initialisation is still going on start nothing.
    const int ticks = initTicks;
    ASSERT_TRUE(WaitUntil([&] { return initTicks >= ticks + 2; }, 5000)) << "the ShellInit timer does not run";
    EXPECT_TRUE(Started().empty());
    queue.FinishInitialisation(generation);
    // The tick that starts the held launches kills the timer first (and with it any tick queued).
    EXPECT_TRUE(WaitUntil([] { return Started().size() == 2; }, 3000));

    // A new hello starts another initialisation.
    generation = queue.BeginInitialisation();
    RestartShellInitTimer();
    EXPECT_TRUE(queue.AddIfHeld(LaunchEntry{L"c.exe", {}, {}}));
    queue.FinishInitialisation(generation);
    EXPECT_TRUE(WaitUntil([] { return Started().size() == 3; }, 3000));
    EXPECT_EQ(Started(), (std::vector<std::wstring>{L"a.exe", L"b.exe", L"c.exe"}));

    PostThreadMessageW(pumpId, WM_QUIT, 0, 0);
    pump.join();
    ResetShellTrayForTests();
}

} // namespace
