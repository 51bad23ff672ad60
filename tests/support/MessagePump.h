#pragma once
// Test support: waits that keep the calling thread's messages running. Windows, hooks and the
// code under test send to the test's thread while it waits; a plain Sleep would leave them hanging.
#include "WaitUntil.h"

#include <functional>
#include <windows.h>

// Runs the messages waiting for the calling thread, without waiting for more.
inline void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs the calling thread's messages until done() or the time-out (INFINITE: none); true when
// done. Between two looks at done() it waits at most pollMs, less when a message comes.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs = 10)
{
    const DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (done())
            return true;
        if (timeoutMs != INFINITE && GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, pollMs, QS_ALLINPUT);
    }
}

// Runs the calling thread's messages for that long.
inline void PumpFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

// Waits, without answering it, until another thread's SendMessage to one of this thread's windows
// is pending (that thread then blocks in its SendMessage); true when one is.
inline bool WaitForPendingSentMessage(DWORD timeoutMs)
{
    return WaitUntil([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }, timeoutMs, 1);
}
