// A GoogleTest program for the checks of the test runner (check_runner_verdicts.sh): its one test
// passes or fails, and its exit then ends or hangs, as VEK_EXIT_PROBE says:
//   pass       the test passes and the program ends
//   fail       the test fails
//   hang-join  the test passes; at exit a static destructor joins a thread that never ends
//   fail-hang  the test fails; the exit hangs as in hang-join
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string Mode() {
    const char* mode = std::getenv("VEK_EXIT_PROBE");
    return mode ? mode : "";
}

// Joins, when the program ends, a thread that waits for an event nobody sets.
struct JoinedAtExit {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker;
    void start() {
        worker = std::thread([this] { WaitForSingleObject(never, INFINITE); });
    }
    ~JoinedAtExit() {
        if (worker.joinable()) worker.join();
    }
};
JoinedAtExit g_joined;

TEST(ExitProbe, RunsItsTest) {
    const std::string mode = Mode();
    ASSERT_TRUE(mode == "pass" || mode == "fail" || mode == "hang-join" || mode == "fail-hang")
        << "VEK_EXIT_PROBE=" << mode;
    if (mode == "hang-join" || mode == "fail-hang") g_joined.start();
    EXPECT_TRUE(mode != "fail" && mode != "fail-hang") << "the probe's failing case";
}

} // namespace
