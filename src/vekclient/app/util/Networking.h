#pragma once
// Host names to IPv4 addresses, and Winsock's start and end for the process.
#include <QStringList>
#include <winsock2.h>
#include <ws2tcpip.h>

// The host's IPv4 addresses as dotted texts, in the resolver's order. A literal IPv4 address is
// returned as it is, without asking any name service (no reverse lookup).
QStringList resolveHost(const QString& hostName);
bool startWinsock();
bool stopWinsock();

// The resolver entry resolveHost calls; tests observe or replace it (null restores getaddrinfo).
using GetAddrInfoFunction = int(WSAAPI*)(const char*, const char*, const ADDRINFOA*, ADDRINFOA**);
using FreeAddrInfoFunction = void(WSAAPI*)(ADDRINFOA*);
void setAddressResolver(GetAddrInfoFunction resolve, FreeAddrInfoFunction release);
