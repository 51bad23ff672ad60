// The message pump of task thread 1: one message per run. When nothing is waiting it waits up to
// 10 ms for a message or a task posted to the thread (a received packet, a callback), and that
// wait paces every periodic task of the thread (each returns "run again"), so the launch-request
// ring reader and the clip check run about every 10 ms while packets are handled as they come.
#pragma once

#include <libcommon/Task.h>

class WindowUpdateTask : public Task {
public:
    static constexpr DWORD kIdleSleepMs = 10;

    // kRunAgain; kStopThread after WM_QUIT.
    LONG Run() override;
};
