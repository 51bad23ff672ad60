/*
 * One overlapped read is outstanding at a time, on a manual-reset event reused across reads; each
 * finished read is either handed to the connection or dropped while the discarding flag is set.
 */
#include "PipeMessages.h"

#include "TransportIo.h"

#include <libcommon/DebugLog.h>

void ReadPipeMessages(HANDLE pipe, HANDLE stopEvent, Connection* connection, BYTE* buffer)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return;
    bool discarding = false; // inside a message larger than the buffer
    while (connection->IsActive() && WaitForSingleObject(stopEvent, 0) != WAIT_OBJECT_0) {
        // The event is manual-reset, so it must be cleared before each read or the next wait would
        // return at once.
        ResetEvent(overlapped.hEvent);
        DWORD got = 0;
        DWORD error = 0;
        if (!ReadFile(pipe, buffer, kPipeBufferBytes, nullptr, &overlapped)) {
            error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                // Alertable: writes the owner's callback made on this thread complete here.
                HANDLE waits[2] = {overlapped.hEvent, stopEvent};
                DWORD waited;
                do
                    waited = WaitForMultipleObjectsEx(2, waits, FALSE, INFINITE, TRUE);
                while (waited == WAIT_IO_COMPLETION);
                // Here the stop event fired or the wait itself failed.
                if (waited != WAIT_OBJECT_0) {
                    CancelIo(pipe);
                    GetOverlappedResult(pipe, &overlapped, &got, TRUE);
                    break;
                }
            } else if (error != ERROR_MORE_DATA) {
                break; // the other end has gone
            }
        }
        // Collects the result both for reads that finished at once and for those waited on;
        // ERROR_MORE_DATA means the message continues past the buffer.
        error = GetOverlappedResult(pipe, &overlapped, &got, FALSE) ? 0 : GetLastError();
        if (error == ERROR_MORE_DATA) {
            if (!discarding)
                VEK_LOG("Dropped received message over %lu bytes on %s\n", kPipeBufferBytes,
                        connection->Name().c_str());
            discarding = true;
            continue;
        }
        if (error)
            break;
        if (discarding) {
            discarding = false; // the oversized message's last piece
            continue;
        }
        // A zero-byte message carries nothing and is not delivered.
        if (got)
            DeliverReceivedBytes(connection, buffer, got);
    }
    CloseHandle(overlapped.hEvent);
}
