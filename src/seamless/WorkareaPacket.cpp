/*
 * Answers the session's work-area request. When the session window is found, it is subclassed,
 * given the dummy-window host and the taskbar-alive timer, and, if layered mode was requested,
 * given a colour key. The connection bar is then hidden if present, the work area is sent, and the
 * clip check and the launch-ring reader are started. FindConnectionBar walks a fixed chain of
 * child window classes and stops at the first one that is missing.
 */
#include "CallbackTask.h"
#include "ChannelConnection.h"
#include "CheckSharedMemTask.h"
#include "ClientPacketDispatcher.h"
#include "ClipHelper.h"
#include "DwhController.h"
#include "PluginSession.h"
#include "PluginWindowUtils.h"
#include "SessionWindow.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WorkAreaPackets.h>

void FindConnectionBar(HWND sessionWindow)
{
    if (!sessionWindow)
        return;
    // Descends from the host to its first child, then to the main UI window, then to the bar. A
    // missing level leaves the bar untouched.
    HWND host = FindWindowExW(sessionWindow, nullptr, L"TSCAXHOST", nullptr);
    HWND control = host ? GetNextChildWindow(nullptr, host) : nullptr;
    HWND main = control ? FindWindowExW(control, nullptr, L"UIMainClass", nullptr) : nullptr;
    HWND bar = main ? FindWindowExW(main, nullptr, L"BBARCLASS", nullptr) : nullptr;
    if (bar)
        ShowWindow(bar, SW_HIDE);
}

void OnGetWorkareaPacket(Packet& packet)
{
    VEK_LOG("GETWORKAREA recieved\n");
    WorkAreaRequest request;
    PacketReader reader = packet.Reader();
    // A payload that does not read drops the request, and the session gets no work area.
    if (!ReadPayload(reader, &request)) {
        VEK_LOG("Dropped a malformed PKT_GETWORKAREA of %u bytes\n", packet.Size());
        return;
    }
    RECT systemArea = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &systemArea, 0);

    HWND window = FindSessionWindow();
    if (window) {
        // A later work-area packet (after a reconnection) keeps the first subclass.
        InstallSessionWindowSubclass(window);
        RegisterDummyWindowMessage();
        StartDummyWindowHost(window);
        SetTimer(window, kTaskbarAliveTimerId, kTaskbarAliveTimerMs, nullptr);
        const LayeredRequest layered = PluginSession::Get().Values().GetLayeredRequest();
        if (layered.requested) {
            SendChannelPayload(PKT_BACKGROUND_COLOR, BackgroundColor{layered.color});
            // A colour at or above kLayeredUseShellColor keys the shell's background colour taken
            // from the request. Any other colour is used as the key directly; for example, a
            // request of 0x00FF00FF keys that colour.
            const COLORREF key = layered.color >= kLayeredUseShellColor ? request.backgroundColor : layered.color;
            SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
            SetLayeredWindowAttributes(window, key, 0, LWA_COLORKEY);
        }
    }
    FindConnectionBar(window);

    // The local work area is the default, which the plug-in's override replaces when one is set.
    RECT area = systemArea;
    PluginSession::Get().Values().GetWorkareaOverride(&area);
    SendChannelPayload(PKT_WORKAREA, WorkArea{area.left, area.top, area.right, area.bottom});
    VEK_LOG("Work Area bottom %lu!\n", static_cast<unsigned long>(area.bottom));

    PluginSession::Get().Clip().StartPeriodicCheck();
    // The ring reader runs again by itself until the plug-in exits: a reconnection's work-area
    // request must not start a second one.
    if (ClaimLaunchRingReader())
        PluginSession::Get().TaskThread1().Post(new CheckSharedMemTask());
    VEK_LOG("Done OnGetWorkareaPacket\n");
}
