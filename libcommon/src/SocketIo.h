#pragma once
// Socket pieces shared by SocketServer and SocketClient (internal to the library). Include before
// anything that includes windows.h.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <libcommon/Connection.h>
#include <libcommon/StreamSplitter.h>

// TCP_NODELAY on (small packets leave at once), 1 MiB receive and send buffers, non-blocking mode.
void SetSocketOptions(SOCKET socket);

// An IPv4 literal (dotted decimal) as an address, without any name service; false for other text.
bool ParseIPv4Address(const char* text, in_addr* address);

// Reads the stream of a connected overlapped socket, splits it into packets and hands each to the
// connection (OnReceive drops malformed ones). Returns when the stop event is signalled, the
// connection is inactive, the peer closed or failed, or the stream carried a length word no
// packet can have; a read under way is cancelled before it returns.
void ReadSocketStream(SOCKET socket, HANDLE stopEvent, Connection* connection, StreamSplitter& splitter);

// Starts the asynchronous write of a whole packet (the completion runs at the calling thread's
// alertable waits; one chance is given at once). False when it could not be started; the packet
// is then untouched.
bool SendPacketOnSocket(SOCKET socket, Packet* packet);
