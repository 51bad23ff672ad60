/*
 * Logs each session change by name and acts only on remote connect and remote disconnect, closing
 * the protocol gate first in both cases.
 */
#include "SessionNotify.h"

#include "ShellConfig.h"
#include "ShellConnection.h"
#include "ShellPackets.h"
#include "ShellState.h"
#include "WindowPoll.h"

#include <libcommon/DebugLog.h>

#include <wtsapi32.h>

const char* SessionNotifyName(DWORD code)
{
    static const char* const kNames[] = {"WTS_CONSOLE_CONNECT", "WTS_CONSOLE_DISCONNECT", "WTS_REMOTE_CONNECT",
                                         "WTS_REMOTE_DISCONNECT", "WTS_SESSION_LOGON", "WTS_SESSION_LOGOFF",
                                         "WTS_SESSION_LOCK", "WTS_SESSION_UNLOCK", "WTS_SESSION_REMOTE_CONTROL"};
    // Codes 1 to 9 index the table at code - 1, so WTS_REMOTE_CONNECT, which is 3, gives
    // kNames[2].
    if (code >= 1 && code <= 9)
        return kNames[code - 1];
    return "unknown";
}

void SessionNotify(DWORD code, DWORD sessionId)
{
    VEK_LOG("SessionNotifiy: %s (%u)\n", SessionNotifyName(code), static_cast<unsigned>(sessionId));
    ShellState& shell = Shell();
    if (code == WTS_REMOTE_CONNECT) {
        shell.gate.Set(false);
        // A connection that could not be reopened stays inactive: the hello below is then
        // dropped, and the next reconnection tries again.
        ReloadShellConfig();
        ClippedWindows::RemoveAll();
        SendHello();
        // TaskbarCreated is the registered message programs watch for, so that they add their
        // notification icons again.
        PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    } else if (code == WTS_REMOTE_DISCONNECT) {
        shell.gate.Set(false);
        CloseShellConnection();
    }
}
