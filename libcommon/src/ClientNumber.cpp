/*
 * Hands out client numbers from one shared counter: the first call returns 5, then 6 and so on,
 * also across threads.
 */
#include <libcommon/ClientNumber.h>

namespace {
volatile LONG g_lastClientNumber = 4;
}

LONG NextClientNumber()
{
    return InterlockedIncrement(&g_lastClientNumber);
}
