/*
 * Runs at most one queued message per call, and idles briefly when nothing is queued.
 */
#include "WindowUpdateTask.h"

#include <libcommon/Thread.h>

#include <windows.h>

LONG WindowUpdateTask::Run()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        Thread::WaitForPostOrInput(kIdleSleepMs, false);
        return kRunAgain;
    }
    // Zero means WM_QUIT and a negative value means an error, so either one ends the thread.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0)
        return kStopThread;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return kRunAgain;
}
