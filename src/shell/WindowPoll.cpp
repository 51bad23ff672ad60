#include "WindowPoll.h"

#include "BackgroundWindows.h"
#include "CapturedWindows.h"
#include "ShellConnection.h"
#include "ShellState.h"
#include "WindowDump.h"

#include <libcommon/DebugLog.h>

#include <libcommon/Thread.h>

#include <algorithm>
#include <string>

namespace {

struct PollContext {
    bool dump;
    std::string* dumpText;
};

BOOL CALLBACK PollWindow(HWND window, LPARAM param)
{
    const PollContext* context = reinterpret_cast<const PollContext*>(param);
    if (BackgroundWindows::Contains(window))
        return TRUE;
    if (context->dump)
        AppendWindowDump(context->dumpText, window);
    // EnumDesktopWindows gives top-level windows: visible by their own WS_VISIBLE bit.
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (!(style & WS_VISIBLE) && !CapturedWindows::Contains(window))
        return TRUE;
    ClippedWindows::Update(window, style);
    return TRUE;
}

class WindowPollTask : public Task {
public:
    LONG Run() override
    {
        RunWindowPoll();
        const DWORD sleep = Shell().settings.windowPollCpuSleep;
        // WindowPollCPUSleep 0: no pause at all. Otherwise the task yields at least that long
        // and at most until the next poll is due, and any message for the thread's windows (a
        // hook's request for a poll among them), task posted to it or completion of a packet
        // it wrote (alertable) ends the pause early.
        if (sleep)
            Thread::WaitForPostOrInput(std::max(sleep, MillisecondsToNextPoll()), true);
        return kRunAgain;
    }
};

} // namespace

void RunWindowPoll()
{
    ShellState& shell = Shell();
    if (!IsShellConnectionActive()) {
        ClippedWindows::RemoveAll();
        return;
    }
    if (GetTickCount() - shell.lastPollTick.load() <= shell.settings.windowPollSleep)
        return;
    // A poll that comes too soon after the last batch is held back, still due: it runs as soon
    // as WindowPollSleepMin has passed (rather than a whole WindowPollSleep later, which made a
    // move right after a batch wait for the next regular poll).
    if (GetTickCount() - shell.lastUpdateTick.load() <= shell.settings.windowPollSleepMin)
        return;
    shell.lastPollTick = GetTickCount();

    const bool verbose = shell.verboseUpdate;
    if (verbose)
        VEK_LOG("DOING UPDATE\n");
    shell.lastUpdateTick = GetTickCount();
    ClippedWindows::BeginPoll();

    static std::string dumpText;
    PollContext context{(GetDebugFlags() & kDebugWindowDump) != 0, &dumpText};
    EnumDesktopWindows(GetThreadDesktop(GetCurrentThreadId()), &PollWindow, reinterpret_cast<LPARAM>(&context));
    if (context.dump)
        FinishWindowDump(&dumpText);
    ClippedWindows::CountUnprocessed();

    if (ShellConnection())
        SendWindowUpdates();
    ClippedWindows::RemoveUnprocessed();
    if (verbose) {
        shell.verboseUpdate = false;
        VEK_LOG("DONE UPDATE\n");
    }
}

DWORD MillisecondsToNextPoll()
{
    ShellState& shell = Shell();
    if (!IsShellConnectionActive())
        return shell.settings.windowPollSleep;
    const DWORD now = GetTickCount();
    const DWORD sincePoll = now - shell.lastPollTick.load();
    const DWORD pollSleep = shell.settings.windowPollSleep;
    // Due once more than WindowPollSleep has passed since the last poll ...
    DWORD wait = sincePoll > pollSleep ? 0 : pollSleep - sincePoll + 1;
    // ... and more than WindowPollSleepMin since the last batch.
    const DWORD sinceUpdate = now - shell.lastUpdateTick.load();
    const DWORD minSleep = shell.settings.windowPollSleepMin;
    if (sinceUpdate <= minSleep)
        wait = std::max(wait, minSleep - sinceUpdate + 1);
    return wait;
}

Task* NewWindowPollTask() { return new WindowPollTask(); }
