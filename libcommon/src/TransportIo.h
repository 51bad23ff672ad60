#pragma once
// Pieces shared by the pipe, shared-memory and socket transports (internal to the library).

#include <libcommon/Connection.h>
#include <libcommon/Packet.h>

#include <cstdint>
#include <windows.h>

// One asynchronous write of a whole packet. The OVERLAPPED comes first: a completion routine gets
// its address. The request holds a reference to the packet until the medium reports the write
// finished, whichever thread's alertable wait runs the completion.
struct WriteRequest {
    OVERLAPPED overlapped;
    Packet* packet;
    // Set by the completion for a sender that waits for it (null otherwise).
    volatile LONG* completed;
};

// Takes a reference to the packet.
WriteRequest* NewWriteRequest(Packet* packet, volatile LONG* completed = nullptr);
// The end of a write: finishes the packet (completion callback), releases it, tells a waiting
// sender and frees the request.
void CompleteWriteRequest(WriteRequest* request, DWORD error);
// A write that could not be started: releases the packet without finishing it (the caller's
// SendPacket finishes it) and frees the request.
void AbandonWriteRequest(WriteRequest* request);

// Hands the bytes of one received packet to the connection: a new packet, OnReceive (which drops
// malformed bytes before the owner sees them), release.
void DeliverReceivedBytes(Connection* connection, const void* bytes, uint32_t size);

// A thread running proc(param), or null.
HANDLE StartTransportThread(LPTHREAD_START_ROUTINE proc, void* param);
// Waits for a thread without time-out and closes its handle; null is allowed. A thread never
// waits for itself (a callback that closes its own connection): its handle is only closed.
void JoinTransportThread(HANDLE& thread);
