#pragma once
// Test support: a bounded wait for a condition that another thread or process brings about, in
// place of a fixed sleep that proves nothing on a slow machine. The calling thread's messages are
// not run meanwhile: a thread with windows waits with PumpUntil (MessagePump.h) instead.
#include <windows.h>

// Polls the condition every pollMs until it holds or timeoutMs have passed (INFINITE: no limit);
// true when it holds.
template <typename F>
bool WaitUntil(F condition, DWORD timeoutMs = 5000, DWORD pollMs = 5)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (timeoutMs != INFINITE && GetTickCount() - start >= timeoutMs)
            return condition();
        Sleep(pollMs);
    }
}
