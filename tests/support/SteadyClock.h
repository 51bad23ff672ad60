#pragma once
// Test support: milliseconds from the steady clock, for checks that a wait lasted at least so
// long. Under Wine, GetTickCount is refreshed by the server and falls behind when the machine is
// busy, so a span measured with it can come out shorter than the wait really was.
#include <chrono>
#include <windows.h>

// Only differences mean anything; like a tick count, a difference of two readings is right across
// the 32-bit wrap.
inline DWORD SteadyMs()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
