#pragma once
// Sending to the client and closing the channel.
//
// The connection lock keeps a test of the connection together with the action that depends on
// it (PKT_DISCONNECT answers only an active connection; the grace time ends only on one). Closing
// is never done under that lock: Close waits for the channel's read thread, and the read thread's
// handlers may be waiting for the lock (a session disconnection racing the client's
// PKT_DISCONNECT would otherwise hang both threads).

#include "ShellState.h"

#include <libcommon/PayloadPacket.h>

// Null when the connection could not be made.
inline Connection* ShellConnection() { return Shell().connection.load(); }
bool IsShellConnectionActive();

// Sends through the connection; a packet nobody holds is freed either way. 0 when there is no
// connection or it is not active (the library logs the drop).
int SendToClient(Packet* packet);
int SendEmptyToClient(uint32_t type);
template <class T>
int SendPayloadToClient(uint32_t type, const T& value)
{
    Connection* connection = ShellConnection();
    if (!connection)
        return 0;
    return SendToClient(NewPayloadPacket(*connection, type, value));
}

// Closes the connection outside the connection lock; nothing when there is none.
void CloseShellConnection();
