#include "WindowPoll.h"

#include "BackgroundWindows.h"
#include "CapturedWindows.h"
#include "ShellConnection.h"
#include "ShellState.h"
#include "WindowDump.h"

#include <libcommon/DebugLog.h>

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
    if (!IsWindowVisible(window) && !CapturedWindows::Contains(window))
        return TRUE;
    ClippedWindows::Update(window);
    return TRUE;
}

class WindowPollTask : public Task {
public:
    LONG Run() override
    {
        RunWindowPoll();
        const DWORD sleep = Shell().settings.windowPollCpuSleep;
        // Alertable: the completions of the packets this thread wrote run here.
        SleepEx(sleep, TRUE);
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
    shell.lastPollTick = GetTickCount();
    // A poll that comes too soon after the last batch is skipped; the next chance is a whole
    // WindowPollSleep later unless something asks for a poll again.
    if (GetTickCount() - shell.lastUpdateTick.load() <= shell.settings.windowPollSleepMin)
        return;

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

Task* NewWindowPollTask() { return new WindowPollTask(); }
