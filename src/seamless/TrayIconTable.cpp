#include "TrayIconTable.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>

void OnTrayPacket(Packet& packet)
{
    const char* name = PacketCodeName(packet.Type());
    VEK_LOG("%s: not handled yet\n", name ? name : "tray packet");
}

void RemoveAllTrayIcons()
{
    // No icon is mirrored yet: the table is always empty.
}

void RemoveTrayIconsAfterTaskbarCreated()
{
    // No icon is mirrored yet: the table is always empty.
}

void MarkTaskbarAlive()
{
    VEK_LOG("MarkTaskbarAlive: not handled yet\n");
}

void TaskbarAlive(HWND)
{
    // The probe icon belongs to the tray mirror, which is not built yet.
}

bool OnSystrayMessage(UINT, WPARAM, LPARAM)
{
    // "SYSTRAYMESSAGE" is registered by the tray mirror, which is not built yet.
    return false;
}
