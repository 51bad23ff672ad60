/*
 * Thin wrappers that read Shell().connection once per call and check it before use. A missing
 * connection turns every send into a return of 0.
 */
#include "ShellConnection.h"

#include <libcommon/DebugLog.h>

bool IsShellConnectionActive()
{
    Connection* connection = ShellConnection();
    return connection && connection->IsActive();
}

int SendToClient(Packet* packet)
{
    Connection* connection = ShellConnection();
    // A null packet returns 0 whether or not a connection exists.
    if (!packet)
        return 0;
    if (!connection) {
        // Never sent: one reference and its release free it.
        packet->AddRef();
        packet->Release();
        return 0;
    }
    // The result is SendPacket's own, including its 0 for an inactive connection.
    return connection->SendPacket(packet);
}

int SendEmptyToClient(uint32_t type)
{
    Connection* connection = ShellConnection();
    if (!connection)
        return 0;
    return SendToClient(connection->NewPacket(type, 0));
}

void CloseShellConnection()
{
    Connection* connection = ShellConnection();
    if (!connection)
        return;
    connection->Close();
}
