#pragma once
// The session side of the virtual channel: packets over the Remote Desktop Services static
// channel named by the connection name (ConnectionID, "VEKWIN"), through wtsapi32 and the
// channel's overlapped file handle. Factory name "VirtualChannelServer".
//
// Receiving: a read thread keeps one overlapped read of one channel chunk (1600 bytes) pending
// and puts each packet together again from the first chunk's length word; complete packets go
// through Connection::OnReceive on that thread, so the owner's callback runs there.
// Sending: the whole packet is one overlapped write (the channel chunks it itself); its
// completion runs on the sending thread at its next alertable wait (SendPacket does one at once).

#include <libcommon/Connection.h>
#include <libcommon/Mutex.h>

#include <cstdint>
#include <vector>
#include <windows.h>
#include <wtsapi32.h>

// The wtsapi32 functions the server calls. Tests hand in their own (a message-mode pipe stands
// for the channel); everything else uses the system's.
struct WtsChannelApi {
    HANDLE(WINAPI* open)(HANDLE server, DWORD sessionId, LPSTR virtualName);
    BOOL(WINAPI* query)(HANDLE channel, WTS_VIRTUAL_CLASS what, PVOID* buffer, DWORD* bytes);
    void(WINAPI* freeMemory)(PVOID memory);
    BOOL(WINAPI* close)(HANDLE channel);
};

class VirtualChannelServer : public Connection {
public:
    static constexpr DWORD kReadChunkBytes = 1600;
    // How long Close waits for the read thread. A thread still inside the owner's callback after
    // this (for example waiting for a lock the caller of Close holds) is left to end by itself:
    // it delivers nothing more and touches only its own reference-counted state.
    static constexpr DWORD kCloseWaitMs = 500;

    static FactoryObject* Create() { return new VirtualChannelServer(); }
    VirtualChannelServer();
    ~VirtualChannelServer() override;

    // Opens the channel of the current session, queries its file handle and starts the read
    // thread once Send can use them (the owner may answer a packet that was already waiting from
    // its callback at once); 0 when the name is longer than 7 characters, the channel cannot
    // be opened or the read thread cannot be started, with nothing left open.
    // A second Init (after a session reconnection) closes what the first one opened and starts
    // afresh, with an empty reassembly buffer. Init and Close may run on any thread.
    int Init(Config* config, ConnectionReceiveCallback callback, void* userData, uint32_t mode) override;
    // Stops the read thread (waiting at most kCloseWaitMs), closes the channel, and waits 100 ms
    // alertably so that this thread's finished writes complete. 0.
    int Close() override;
    bool Send(Packet* packet) override;

    // The bytes gathered so far of a packet whose last chunk has not come yet (0 between packets
    // and without a connection). A test knows by it that a disconnection cut a packet in two.
    uint32_t PartialPacketBytes();

    // Replaces the wtsapi32 functions (before Init).
    void SetChannelApi(const WtsChannelApi& api) { m_api = api; }

    // The read thread's state (defined and used in the .cpp only).
    struct ReadSession;

private:
    void ForgetEndedThreads();
    // Ends a read thread that was created suspended and could not be resumed.
    void DiscardUnstartedThread(HANDLE thread, ReadSession* session);

    WtsChannelApi m_api;
    // Guards the channel handles and the session against Send, Close and Init on other threads;
    // also keeps the writes of one connection from interleaving.
    Mutex m_lock;
    HANDLE m_channel;
    HANDLE m_file; // belongs to the channel: closed by its close, never by CloseHandle
    ReadSession* m_session;
    HANDLE m_readThread;
    DWORD m_readThreadId;
    // Read threads that Close stopped waiting for.
    std::vector<HANDLE> m_leftThreads;
};
