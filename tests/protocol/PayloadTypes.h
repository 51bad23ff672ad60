#pragma once
// The payload record type of every packet code in each direction it travels (PacketCodes.h), for
// tests and fuzz harnesses that go over all of them.

#include <libcommon/HelloPackets.h>
#include <libcommon/NotifyIconImage.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/PayloadCodec.h>
#include <libcommon/SessionPackets.h>
#include <libcommon/TrayPackets.h>
#include <libcommon/WindowPackets.h>
#include <libcommon/WorkAreaPackets.h>

// Calls visit(T()) with the record type of code's payload in that direction; false (and no call)
// for a code that does not travel that way.
template <class Visit>
bool VisitPayloadType(uint32_t code, PacketDirection direction, Visit&& visit)
{
    if (!IsPacketCodeSentBy(code, direction))
        return false;
    const bool fromSession = direction == PacketDirection::SessionToClient;
    switch (code) {
    case PKT_WINDOW_CHANGED:
        visit(WindowChanged());
        return true;
    case PKT_WINDOW_NEW:
        visit(WindowNew());
        return true;
    case PKT_WINDOW_CLOSE:
    case PKT_WINDOW_ACTIVATE:
        visit(WindowTarget());
        return true;
    case PKT_WINDOW_TITLE:
        visit(WindowTitle());
        return true;
    case PKT_WINDOW_ICON:
        visit(WindowIcon());
        return true;
    case PKT_GETWORKAREA:
        visit(WorkAreaRequest());
        return true;
    case PKT_WORKAREA:
        visit(WorkArea());
        return true;
    case PKT_DISCONNECT:
        if (fromSession)
            visit(EmptyPayload());
        else
            visit(DisconnectRequest());
        return true;
    case PKT_EXECUTE:
        visit(ExecuteRequest());
        return true;
    case PKT_POPUPSYSTEMMENU:
        visit(PopupSystemMenu());
        return true;
    case PKT_HELLO:
        if (fromSession)
            visit(ShellHello());
        else
            visit(ClientHello());
        return true;
    case PKT_TRAY_ADD:
        visit(TrayAdd());
        return true;
    case PKT_TRAY_DELETE:
    case PKT_TRAY_MODIFY:
    case PKT_TRAY_SETVERSION:
    case PKT_TRAY_SETFOCUS:
        visit(NotifyIconImage());
        return true;
    case PKT_TRAY_MESSAGE:
        visit(TrayMessage());
        return true;
    case PKT_TRAY_GETRECT:
        if (fromSession)
            visit(TrayGetRectRequest());
        else
            visit(TrayGetRectAnswer());
        return true;
    case PKT_WINDOW_MINIMIZE:
        visit(WindowMinimize());
        return true;
    case PKT_TASKBAR_CREATED:
        visit(TaskbarCreated());
        return true;
    case PKT_BACKGROUND_COLOR:
        visit(BackgroundColor());
        return true;
    case PKT_TRAY_RESULT:
        visit(TrayResult());
        return true;
    default:
        // PKT_NULL, PKT_UPDATE_BEGIN, PKT_UPDATE_END, PKT_DODISCONNECT, PKT_APPSTARTFAILED,
        // PKT_ENDSESSION.
        visit(EmptyPayload());
        return true;
    }
}
