// The message pump of task thread 1: one message per run. Its 10 ms sleep when nothing is waiting
// paces every periodic task of the thread (each returns "run again"), so the launch-request ring
// reader and the clip check run about every 10 ms.
#pragma once

#include <libcommon/Task.h>

class WindowUpdateTask : public Task {
public:
    static constexpr DWORD kIdleSleepMs = 10;

    // kRunAgain; kStopThread after WM_QUIT.
    LONG Run() override;
};
