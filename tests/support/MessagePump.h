#pragma once
// Test support: waits that keep the calling thread's messages running. Windows, hooks and the
// code under test send to the test's thread while it waits; a plain Sleep would leave them hanging.
#include <functional>
#include <windows.h>

// Runs the calling thread's messages until done() or the time-out; true when done.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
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
    const DWORD start = GetTickCount();
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}
