#pragma once
// Reading whole messages from a message-mode pipe (internal to the library).

#include <libcommon/Connection.h>

#include <windows.h>

// Bytes of one read: a message is one packet, and no packet is larger.
constexpr DWORD kPipeBufferBytes = 16384;

// Reads message after message from a pipe opened for overlapped I/O in message read mode and
// hands each to the connection (OnReceive drops malformed ones). A message larger than the buffer
// is read to its end and dropped, so the next message starts clean. Returns when the stop event
// is signalled, the connection is inactive, or the pipe fails (the other end has gone); a read
// still under way is cancelled before it returns, so the buffer is free again.
void ReadPipeMessages(HANDLE pipe, HANDLE stopEvent, Connection* connection, BYTE* buffer);
