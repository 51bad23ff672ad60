/*
 * Implements the helpers the transports share: creating, completing and abandoning packet write
 * requests, turning received bytes into a packet for a connection, and starting and joining
 * transport threads.
 */
#include "TransportIo.h"

#include <libcommon/DebugLog.h>

WriteRequest* NewWriteRequest(Packet* packet, volatile LONG* completed)
{
    WriteRequest* request = new WriteRequest();
    ZeroMemory(&request->overlapped, sizeof request->overlapped);
    packet->AddRef();
    request->packet = packet;
    request->completed = completed;
    return request;
}

void CompleteWriteRequest(WriteRequest* request, DWORD error)
{
    // A failed write is only logged: the packet is still finished and released like a successful
    // one.
    if (error)
        VEK_LOG("Write of packet type %u failed with code 0x%lx\n", request->packet->Type(), error);
    request->packet->Finish();
    request->packet->Release();
    // The waiting sender's flag is set only after the packet has been finished and released.
    if (request->completed)
        InterlockedExchange(request->completed, 1);
    delete request;
}

void AbandonWriteRequest(WriteRequest* request)
{
    request->packet->Release();
    delete request;
}

void DeliverReceivedBytes(Connection* connection, const void* bytes, uint32_t size)
{
    Packet* packet = Packet::Create();
    if (!packet->InitFromBytes(bytes, size)) {
        // No reference was taken: one and its release free the empty packet.
        packet->AddRef();
        packet->Release();
        return;
    }
    connection->OnReceive(packet);
    packet->Release();
}

HANDLE StartTransportThread(LPTHREAD_START_ROUTINE proc, void* param)
{
    return CreateThread(nullptr, 0, proc, param, 0, nullptr);
}

void JoinTransportThread(HANDLE& thread)
{
    if (!thread)
        return;
    // A thread that waited with INFINITE on its own handle would never return, so a callback
    // joining its own thread only closes the handle.
    if (GetThreadId(thread) != GetCurrentThreadId())
        WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
}
