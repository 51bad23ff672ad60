#include "SessionShutdown.h"

#include "ChannelConnection.h"
#include "ClientPacketDispatcher.h"
#include "ClipHelper.h"
#include "Plugin.h"
#include "PluginSession.h"
#include "SessionWindow.h"
#include "TrackState.h"
#include "VekAppMessages.h"

#include <libcommon/DebugLog.h>
#include <libcommon/PacketCodes.h>
#include <libcommon/PacketRef.h>
#include <libcommon/SessionPackets.h>

#include <cstdlib>

namespace {

// The quit question is asked again after this long while the answer is 2.
constexpr DWORD kQuitAskAgainMs = 250;
// Waits for PKT_DISCONNECT and PKT_DODISCONNECT to be written.
constexpr DWORD kDisconnectWriteWaits = 10;
constexpr DWORD kDoDisconnectWriteWaits = 100;
constexpr DWORD kWriteWaitMs = 100;
constexpr LONG kDefaultDisconnectGraceMs = 10000;

// Sleeps, answering the messages other threads send to this thread meanwhile (and APCs): the
// session window's thread must never wait deaf while task thread 1 or VekDwh may be sending to
// it.
void SleepAnsweringSentMessages(DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms)
            return;
        MsgWaitForMultipleObjectsEx(0, nullptr, ms - elapsed, QS_SENDMESSAGE, MWMO_ALERTABLE);
    }
}

// Waits (answering sent messages) until the packet has been written or the waits ran out.
void WaitForWrite(const PacketRef& packet, DWORD waits)
{
    for (DWORD i = 0; i < waits && packet && !packet.Get()->IsDone(); ++i)
        SleepAnsweringSentMessages(kWriteWaitMs);
}

} // namespace

void OnIdleTimer(HWND sessionWindow)
{
    if (!PluginSession::Get().Track().OnTimer())
        return;
    VEK_LOG("Entering shutdown sequence..\n");
    RunShutdownSequence(sessionWindow);
}

void RunShutdownSequence(HWND sessionWindow)
{
    const UINT quitOk = RegisterWindowMessageW(VekAppMessages::kQuitOk);
    LRESULT answer = SendMessageW(sessionWindow, quitOk, static_cast<WPARAM>(RemoteAppGraceTime()), 0);
    while (answer == 2) {
        SleepAnsweringSentMessages(kQuitAskAgainMs);
        answer = SendMessageW(sessionWindow, quitOk, static_cast<WPARAM>(RemoteAppGraceTime()), 0);
    }
    if (answer == 3) {
        PluginSession::Get().Track().Reset();
        return;
    }
    ShowWindow(sessionWindow, SW_HIDE);
    SetWindowRgn(sessionWindow, nullptr, TRUE);
    PluginSession::Get().Clip().ForgetApplied();
    if (answer == 1) {
        QuitClient();
        return;
    }
    LONG timeout = static_cast<LONG>(
        SendMessageW(sessionWindow, RegisterWindowMessageW(VekAppMessages::kDisconnectTimeout), 0, 0));
    if (!HasChannelConnection())
        return;
    if (timeout == 0)
        timeout = kDefaultDisconnectGraceMs;
    VEK_LOG("Sending PKT_DISCONNECT\n");
    PacketRef sent = SendChannelPayloadHeld(PKT_DISCONNECT, DisconnectRequest{static_cast<uint32_t>(timeout)});
    WaitForWrite(sent, kDisconnectWriteWaits);
}

void OnDisconnectOk()
{
    VEK_LOG("DISCONNECTOK!\n");
    // The rest asks the session window and may end the plug-in: on that window's own thread, so
    // that task thread 1 is never stopped while it waits for the window.
    HWND session = FindSessionWindow();
    if (session && IsSessionWindowSubclassed() && PostMessageW(session, WM_PLUGIN_DISCONNECT_OK, 0, 0))
        return;
    OnDisconnectOkOnWindowThread();
}

void OnDisconnectOkOnWindowThread()
{
    const LRESULT answer = SendVekAppMessage(VekAppMessages::kDisconnectTimeoutImmediate, 0, 0);
    if (answer == 0 && HasChannelConnection()) {
        PacketRef sent;
        {
            // Held only for the send: the wait below must not keep the exit from the connection.
            ChannelConnectionUse use;
            if (use.Get()) {
                sent = PacketRef(use.Get()->NewPacketWithValues(PKT_DODISCONNECT, {}));
                if (!use.Get()->SendPacket(sent.Get()))
                    sent.Reset();
            }
        }
        WaitForWrite(sent, kDoDisconnectWriteWaits);
    }
    QuitClient();
}

void QuitClient()
{
    PluginExit();
    if (SendVekAppMessage(VekAppMessages::kQuit, 0, 0) == 0)
        exit(0);
}
