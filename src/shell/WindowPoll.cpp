#include "WindowPoll.h"

#include "ShellState.h"

#include <libcommon/DebugLog.h>

#include <atomic>

namespace {

class WindowPollTask : public Task {
public:
    LONG Run() override
    {
        if (!m_reported.exchange(true))
            VEK_LOG("WindowPollTask: window polling not yet implemented\n");
        const DWORD sleep = Shell().settings.windowPollCpuSleep;
        // Alertable: the completions of the packets this thread wrote run here.
        if (sleep)
            SleepEx(sleep, TRUE);
        else
            SleepEx(0, TRUE);
        return kRunAgain;
    }

private:
    std::atomic<bool> m_reported{false};
};

} // namespace

Task* NewWindowPollTask() { return new WindowPollTask(); }

void ClippedWindows::RemoveAll() { VEK_LOG("ClippedWindows::RemoveAll: window table not yet implemented\n"); }
