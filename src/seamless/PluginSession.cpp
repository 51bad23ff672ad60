#include "PluginSession.h"

PluginSession& PluginSession::Get()
{
    // A function-local static, made once at the first call; C++ makes that first construction
    // thread-safe.
    static PluginSession session;
    return session;
}
