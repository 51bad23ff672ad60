/*
 * Answers the shell's hello on the channel. A null packet means the packet versions differ: the
 * session window hears both versions, and the shell gets a default ClientHello. Otherwise the
 * payload is parsed and the session window is told of the hello and the session GUID. The grace
 * time is stored for RemoteAppGraceTime, and a ClientHello that echoes the shell's hello goes back
 * with the chosen start options and the client's capabilities.
 */
#include "ChannelConnection.h"
#include "ClientCapabilities.h"
#include "ClientPacketDispatcher.h"
#include "ClipHelper.h"
#include "PluginSession.h"
#include "SessionWindow.h"
#include "VekAppMessages.h"

#include <libcommon/DebugLog.h>
#include <libcommon/HelloPackets.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/WireGuidConvert.h>

#include <atomic>
#include <cstring>

namespace {

// Holds 20 until a valid hello overwrites it.
std::atomic<LONG> g_remoteAppGraceTime{20};

} // namespace

LONG RemoteAppGraceTime()
{
    return g_remoteAppGraceTime;
}

void OnHelloPacket(Packet* packet)
{
    if (!packet) {
        // The shell speaks another packet version: the session window reports both, and the shell
        // gets an all-zero hello.
        SendVekAppMessage(VekAppMessages::kHello, ChannelPacketVersion(), static_cast<LPARAM>(ChannelPeerVersion()));
        SendChannelPayload(PKT_HELLO, ClientHello());
        return;
    }
    ShellHello hello;
    PacketReader reader = packet->Reader();
    // A malformed payload gets no reply at all, unlike the version mismatch above.
    if (!ReadPayload(reader, &hello)) {
        VEK_LOG("Dropped a malformed PKT_HELLO of %u bytes\n", packet->Size());
        return;
    }

    SendVekAppMessage(VekAppMessages::kHello, 0, 0);
    // The loaded ignore list marks that a hello was already handled, so later hellos after a
    // reconnection neither hide the session window nor reload the classes.
    if (!PluginSession::Get().Clip().IsIgnoreListLoaded()) {
        // The first hello of the process.
        if (HWND window = FindSessionWindow())
            ShowWindow(window, SW_HIDE);
        PluginSession::Get().Clip().LoadIgnoreClasses(kIgnoreClassesKey);
    }
    g_remoteAppGraceTime = static_cast<LONG>(hello.graceTime);

    GUID guid = ToGuid(hello.sessionGuid);
    SendVekAppMessage(VekAppMessages::kConnected, reinterpret_cast<WPARAM>(&guid), 0);

    const uint32_t startOptions =
        ChooseStartOptions(hello.startOptions, PluginSession::Get().Values().AutoStartOptions());
    DetectClientCapabilities();

    ClientHello reply;
    reply.echo = HelloEcho(hello);
    reply.startOptions = startOptions;
    reply.notifyIconVersion = NotifyIconVersion();
    reply.windows7 = Windows7Flag() ? 1 : 0;
    SendChannelPayload(PKT_HELLO, reply);
}
