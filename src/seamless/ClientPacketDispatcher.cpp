/*
 * Routes each packet from the session shell to its handler by type: the clip helper's window table
 * and region, local windows, tray icons, hello and work area, and disconnect or end of session. It
 * runs as a task callback, one packet at a time, and owns the reference the receive hook took.
 */
#include "ClientPacketDispatcher.h"

#include "ClipHelper.h"
#include "LocalWindow.h"
#include "PluginSession.h"
#include "SessionShutdown.h"
#include "SessionWindow.h"
#include "TrayIconTable.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/PacketRef.h>
#include <libcommon/Task.h>
#include <libcommon/WindowPackets.h>

namespace {

void OnWindowActivatePacket(Packet& packet)
{
    WindowTarget target;
    PacketReader reader = packet.Reader();
    // A short or malformed payload is logged and dropped, so nothing is activated.
    if (!ReadPayload(reader, &target)) {
        VEK_LOG("Dropped a malformed PKT_WINDOW_ACTIVATE of %u bytes\n", packet.Size());
        return;
    }
    // Activation belongs to the session window's thread.
    if (HWND window = FindSessionWindow())
        PostMessageW(window, WM_PLUGIN_ACTIVATE_LOCAL, target.window, 0);
}

} // namespace

LONG OnClientPacket(void* userData)
{
    Packet* packet = static_cast<Packet*>(userData);
    // The reference the receive hook took.
    PacketRef hold = PacketRef::Adopt(packet);
    if (!packet) {
        // A null packet means the shell's version word did not match.
        OnHelloPacket(nullptr);
        return Task::kDone;
    }
    switch (packet->Type()) {
    case PKT_NULL:
        VEK_LOG("NULL packet recieved\n");
        break;
    case PKT_UPDATE_BEGIN:
        break;
    case PKT_UPDATE_END:
        // PKT_WINDOW_CHANGED only updates the table. The region is rebuilt once the batch ends,
        // and DeactivateAll runs if no visible local window is left.
        PluginSession::Get().Clip().Recompute(FindSessionWindow(), &DeactivateAll);
        break;
    case PKT_WINDOW_CHANGED:
        PluginSession::Get().Clip().OnWindowChangedPacket(*packet);
        break;
    case PKT_WINDOW_NEW:
        OnWindowNewPacket(*packet);
        break;
    case PKT_WINDOW_CLOSE:
        OnWindowClosePacket(*packet);
        break;
    case PKT_WINDOW_TITLE:
        OnWindowTitlePacket(*packet);
        break;
    case PKT_WINDOW_ICON:
        OnWindowIconPacket(*packet);
        break;
    case PKT_WINDOW_ACTIVATE:
        OnWindowActivatePacket(*packet);
        break;
    case PKT_GETWORKAREA:
        OnGetWorkareaPacket(*packet);
        break;
    case PKT_DISCONNECT:
        OnDisconnectOk();
        break;
    case PKT_HELLO:
        OnHelloPacket(packet);
        break;
    case PKT_TRAY_ADD:
    case PKT_TRAY_DELETE:
    case PKT_TRAY_MODIFY:
    case PKT_TRAY_SETVERSION:
    case PKT_TRAY_SETFOCUS:
    case PKT_TRAY_GETRECT:
        OnTrayPacket(*packet);
        break;
    case PKT_APPSTARTFAILED:
        VEK_LOG("OnAppStartFailed\n");
        break;
    case PKT_ENDSESSION:
        VEK_LOG("OnEndSession\n");
        // This turns clipping off for the rest of the process and clips the whole session window
        // away, as VEKGotDisconnect does.
        GotDisconnectExport();
        break;
    default:
        VEK_LOG("Unknown packet received, ignoring!\n");
        break;
    }
    // Every packet is handled in exactly one run.
    return Task::kDone;
}
