// The pace of the shell's window poll with its task thread in the test program: between polls the
// thread waits for the next one to fall due or for something to do, and a poll held back by
// WindowPollSleepMin runs as soon as that gap has passed, not a whole WindowPollSleep later.
#include "ShellHarness.h"

#include "ShellState.h"
#include "WindowPoll.h"

#include <libcommon/Thread.h>

#include <gtest/gtest.h>

namespace {

// WindowPollSleep long enough that a regular poll never comes within a case.
constexpr uint32_t kPollSleepMs = 4000;

class PollPacingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartShellForTests(kPollSleepMs);
        TheConnection().SetActiveForTests(true);
    }

    // Asks for a poll now, from this thread (as the read thread does): the flag and a wake-up.
    static void AskForPoll()
    {
        Shell().lastPollTick = 0;
        Shell().taskThread->Wake();
    }

    // The tick of the next poll that begins after `after`; 0 when none begins within ms.
    static DWORD NextPollAfter(DWORD after, DWORD ms)
    {
        DWORD seen = 0;
        PumpUntil([&] { return (seen = Shell().lastUpdateTick.load()) != after; }, ms);
        return seen != after ? seen : 0;
    }
};

} // namespace

TEST_F(PollPacingTest, APollHeldBackByTheMinimumGapRunsWhenTheGapEnds)
{
    struct GapCase {
        uint32_t minGapMs;
    };
    const GapCase cases[] = {{300}, {900}};
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.minGapMs);
        Shell().settings.windowPollSleepMin = c.minGapMs;
        // A first poll, then at once a second request, inside the gap.
        AskForPoll();
        const DWORD first = NextPollAfter(Shell().lastUpdateTick.load(), 3000);
        ASSERT_NE(0u, first) << "no poll after the first request";
        AskForPoll();
        const DWORD second = NextPollAfter(first, kPollSleepMs - 500);
        ASSERT_NE(0u, second) << "the held-back poll waited for the next regular poll";
        EXPECT_GT(second - first, c.minGapMs) << "the minimum gap between batches was not kept";
    }
    Shell().settings.windowPollSleepMin = 15;
}

TEST_F(PollPacingTest, TheTimeToTheNextPollFollowsBothTicks)
{
    ShellState& shell = Shell();
    shell.settings.windowPollSleepMin = 100;
    struct TickCase {
        const char* name;
        DWORD sincePoll;   // 0xFFFFFFFF: the last poll tick is 0 (a poll was asked for)
        DWORD sinceUpdate;
        DWORD lowest, highest; // milliseconds to the next poll (a tick of slack each way)
    };
    const TickCase cases[] = {
        {"asked for, the last batch long ago", 0xFFFFFFFF, 10000, 0, 0},
        {"asked for, inside the minimum gap", 0xFFFFFFFF, 40, 55, 62},
        {"just polled", 0, 10000, kPollSleepMs - 1, kPollSleepMs + 2},
        {"half way", kPollSleepMs / 2, 10000, kPollSleepMs / 2 - 1, kPollSleepMs / 2 + 2},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The task thread polls too: on a thread of its own it may move the ticks meanwhile, so
        // the case is read right after the ticks are set and retried when a poll came between.
        DWORD wait = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const DWORD now = GetTickCount();
            const DWORD update = now - c.sinceUpdate;
            shell.lastUpdateTick = update;
            shell.lastPollTick = c.sincePoll == 0xFFFFFFFF ? 0 : now - c.sincePoll;
            wait = MillisecondsToNextPoll();
            if (shell.lastUpdateTick.load() == update)
                break;
        }
        EXPECT_GE(wait, c.lowest);
        EXPECT_LE(wait, c.highest);
    }
    shell.settings.windowPollSleepMin = 15;
    shell.lastPollTick = GetTickCount();
}
