/*
 * Registers the seven plug-in message names with the system and reports whether every one of them
 * received a number.
 */
#include "session/mode/VekAppMessageNumbers.h"

// RegisterWindowMessageW returns 0 on failure, so one failed name makes this false.
bool VekAppMessageNumbers::allRegistered() const
{
    return quitOk && quit && connected && disconnectTimeout && disconnectTimeoutImmediate && taskbarIcon && hello;
}

void VekAppMessageNumbers::registerAll()
{
    // The plug-in registers the same names; the order is the session window's dispatch order.
    quitOk = RegisterWindowMessageW(L"VEKAPPQUITOK");
    quit = RegisterWindowMessageW(L"VEKAPPQUIT");
    connected = RegisterWindowMessageW(L"VEKAPPCONNECTED");
    disconnectTimeout = RegisterWindowMessageW(L"VEKAPPDISCONNECTTIMEOUT");
    disconnectTimeoutImmediate = RegisterWindowMessageW(L"VEKAPPDISCONNECTTIMEOUTIMMEDIATE");
    taskbarIcon = RegisterWindowMessageW(L"VEKAPPTASKBARICON");
    hello = RegisterWindowMessageW(L"VEKAPPHELLO");
}
