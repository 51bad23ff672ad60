/*
 * Implements the socket helpers that the socket client and the socket server share. Reading posts
 * an overlapped WSARecv into the splitter's own buffer, waits alertably for it or for the stop
 * event, and lets the splitter pass each whole packet to the connection through
 * DeliverSplitPacket, with its notes logged by LogStreamNote. Writing wraps each packet in a write
 * request whose completion routine finishes it, so completions run only during alertable waits of
 * the thread that started the write.
 */
#include "SocketIo.h"

#include "TransportIo.h"

#include <libcommon/DebugLog.h>

namespace {
// 1 MiB, used for both the receive and the send buffer.
constexpr int kSocketBufferBytes = 0x100000;

// The context is the Connection that ReadSocketStream passes to Process.
void DeliverSplitPacket(const uint8_t* bytes, uint32_t size, void* context)
{
    DeliverReceivedBytes(static_cast<Connection*>(context), bytes, size);
}

void LogStreamNote(StreamSplitter::Note note, uint32_t count, void*)
{
    const unsigned long value = count;
    switch (note) {
    case StreamSplitter::Note::Reconstructing:
        VEK_LOG("Reconstructing... %lu", value);
        break;
    case StreamSplitter::Note::IncompleteHeader:
        VEK_LOG("Incomplete, smaller than size %lu\n", value);
        break;
    case StreamSplitter::Note::IncompletePacket:
        VEK_LOG("Incomplete, but have size %lu\n", value);
        break;
    case StreamSplitter::Note::BadLength:
        VEK_LOG("Bad packet length %lu in stream, dropping the connection\n", value);
        break;
    }
}

// Completion routine run during an alertable wait. It maps the overlapped back to its write
// request and hands over the error code.
void CALLBACK SocketWriteDone(DWORD error, DWORD, LPWSAOVERLAPPED overlapped, DWORD)
{
    CompleteWriteRequest(reinterpret_cast<WriteRequest*>(overlapped), error);
}
}

void SetSocketOptions(SOCKET socket)
{
    BOOL noDelay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    int size = kSocketBufferBytes;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
}

bool ParseIPv4Address(const char* text, in_addr* address)
{
    // Null or empty text returns false without calling inet_pton.
    return text && *text && inet_pton(AF_INET, text, address) == 1;
}

void ReadSocketStream(SOCKET socket, HANDLE stopEvent, Connection* connection, StreamSplitter& splitter)
{
    WSAOVERLAPPED overlapped{};
    overlapped.hEvent = WSACreateEvent();
    if (overlapped.hEvent == WSA_INVALID_EVENT)
        return;
    while (connection->IsActive() && WaitForSingleObject(stopEvent, 0) != WAIT_OBJECT_0) {
        // The WSA event is manual-reset, so it must be cleared before each read or the wait would
        // return at once.
        WSAResetEvent(overlapped.hEvent);
        // Never more than the carry-over area can take behind what it keeps.
        WSABUF buffer;
        buffer.len = splitter.ReadSize();
        buffer.buf = reinterpret_cast<char*>(splitter.ReadBuffer());
        DWORD got = 0;
        DWORD flags = 0;
        // A read that completes at once skips the wait and goes straight to the result check
        // below.
        if (WSARecv(socket, &buffer, 1, nullptr, &flags, &overlapped, nullptr) == SOCKET_ERROR) {
            if (WSAGetLastError() != WSA_IO_PENDING)
                break;
            // Alertable: writes the owner's callback made on this thread complete here.
            HANDLE waits[2] = {overlapped.hEvent, stopEvent};
            DWORD waited;
            do
                waited = WaitForMultipleObjectsEx(2, waits, FALSE, INFINITE, TRUE);
            while (waited == WAIT_IO_COMPLETION);
            // Stop event or wait failure: the read is cancelled and then awaited with bWait TRUE,
            // so the kernel is done with the overlapped and the splitter's buffer before they
            // leave scope.
            if (waited != WAIT_OBJECT_0) {
                CancelIo(reinterpret_cast<HANDLE>(socket));
                WSAGetOverlappedResult(socket, &overlapped, &got, TRUE, &flags);
                break;
            }
        }
        if (!WSAGetOverlappedResult(socket, &overlapped, &got, FALSE, &flags))
            break;
        // End of the stream: the peer closed. Reading again would only return 0 again.
        if (got == 0)
            break;
        // Process returns false on a length word no packet can have, and the connection is then
        // given up.
        if (!splitter.Process(got, DeliverSplitPacket, connection, LogStreamNote))
            break;
    }
    WSACloseEvent(overlapped.hEvent);
}

bool SendPacketOnSocket(SOCKET socket, Packet* packet)
{
    // The request carries the packet and the overlapped until SocketWriteDone or
    // AbandonWriteRequest disposes of it.
    WriteRequest* request = NewWriteRequest(packet);
    WSABUF buffer;
    buffer.len = packet->WireLength();
    buffer.buf = reinterpret_cast<char*>(const_cast<uint8_t*>(packet->Data()));
    if (WSASend(socket, &buffer, 1, nullptr, 0, reinterpret_cast<LPWSAOVERLAPPED>(&request->overlapped),
                SocketWriteDone) == SOCKET_ERROR && WSAGetLastError() != WSA_IO_PENDING) {
        VEK_LOG("WSASend failed with code %d\n", WSAGetLastError());
        AbandonWriteRequest(request);
        return false;
    }
    // A zero-length alertable sleep gives a write that has already completed its one immediate
    // chance to run its completion.
    SleepEx(0, TRUE);
    return true;
}
