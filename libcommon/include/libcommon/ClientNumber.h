#pragma once
// The process-wide counter that numbers the clients of the named-pipe and socket servers. Both
// servers draw from it, so a client number is unique in the process whichever server accepted
// it. It starts at 4: the first client of the process gets 5.

#include <windows.h>

// The next client number (interlocked).
LONG NextClientNumber();
