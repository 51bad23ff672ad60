#pragma once
// The client side of the virtual channel, inside the RDP client: packets over the static channel
// named by the connection name (ConnectionID, "VEKWIN"), through the channel entry points the RDP
// client hands to its virtual-channel plug-in. Factory name "VirtualChannelClient".
//
// The RDP client's event procedures carry no context, so the channel state is process-wide and a
// process initialises the channel once ("VirtualChannel.AlreadyInit" for a second Init).
//
// Sending: chunks of at most 1600 bytes; only the last chunk carries the packet as the write's
// user data, and its WRITE_COMPLETE (or WRITE_CANCELLED) finishes and releases the packet.
// Receiving: the open-event procedure puts packets together from FIRST/MIDDLE/LAST chunks and
// queues them; a dispatcher thread hands each to Connection::OnReceive, so the owner's callback
// runs on the dispatcher thread.

#include <libcommon/Connection.h>
#include <libcommon/Mutex.h>

#include <cstdint>
#include <windows.h>
// cchannel.h spells the calling convention _stdcall, which GCC predefines only in its GNU
// dialects; the build is strict C++17.
#ifndef _stdcall
#define _stdcall __stdcall
#endif
#include <cchannel.h>

class VirtualChannelClient : public Connection {
public:
    static constexpr uint32_t kChunkBytes = CHANNEL_CHUNK_LENGTH; // 1600
    // The dispatcher sleeps until a packet is queued; only when no wake-up event could be made
    // does it look at its queue this often instead.
    static constexpr DWORD kDispatcherIdleMs = 50;
    // How long Close waits for the dispatcher; one still inside the owner's callback after this
    // delivers nothing more and ends by itself.
    static constexpr DWORD kCloseWaitMs = 500;

    static FactoryObject* Create() { return new VirtualChannelClient(); }
    VirtualChannelClient();
    ~VirtualChannelClient() override;

    // Within VirtualChannelEntry, after SetEntryPoints: VirtualChannelInit for the one channel and
    // the dispatcher thread. 0 after a report through the error table: a second Init in the process
    // ("VirtualChannel.AlreadyInit"), no entry points ("VirtualChannel.ConnectNoEntry"), a name
    // longer than 7 characters or a failing VirtualChannelInit ("VirtualChannel.Init").
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Ends the dispatcher (waiting at most kCloseWaitMs) and closes the channel; data events that
    // arrive later are discarded. The result of VirtualChannelClose (CHANNEL_RC_OK is 0), or
    // CHANNEL_RC_NOT_OPEN when the channel was never opened.
    int Close() override;
    // The chunks of one packet are written under this connection's write lock, so packets sent
    // from several threads never interleave on the channel.
    bool Send(Packet* packet) override;

    // The plug-in's part, before Init. A zeroed LocalAlloc copy of cbSize bytes of the RDP
    // client's entry points; false (after "VirtualChannel.LocalAlloc") when it cannot be made.
    static bool SetEntryPoints(const CHANNEL_ENTRY_POINTS* entryPoints);
    // Called after the channel opened on CHANNEL_EVENT_CONNECTED, and on CHANNEL_EVENT_TERMINATED.
    static void SetConnectedCallback(void (*callback)());
    static void SetTerminatedCallback(void (*callback)());

    // The procedures given to the RDP client.
    static VOID VCAPITYPE InitEventProc(LPVOID initHandle, UINT event, LPVOID data, UINT dataLength);
    static VOID VCAPITYPE OpenEventProc(DWORD openHandle, UINT event, LPVOID data, UINT32 dataLength,
                                        UINT32 totalLength, UINT32 flags);

    // Texts of VirtualChannelInit's and VirtualChannelOpen's error codes, as reported.
    static const char* InitErrorText(UINT code);
    static const char* OpenErrorText(UINT code);

    // Test seam: forgets the process-wide channel state (initialised flag, handles, callbacks,
    // entry points) so that a test program can initialise the channel again. No client may be
    // alive.
    static void ResetChannelStateForTests();

private:
    // Serialises this connection's chunk writes and the channel's close against them.
    Mutex m_writeLock;
};
