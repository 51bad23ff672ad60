#pragma once
// The shell's side of the channel protocol (libcommon/PacketCodes.h): the receiving dispatcher
// and the packets of the hello exchange.

#include <libcommon/Packet.h>

// The connection's receive callback; runs on the channel's read thread, one packet at a time.
// A null packet means the peer speaks another packet version: before the client's hello reply
// that ends the session, afterwards it is ignored. Every packet first cancels a pending
// disconnect grace time; a packet whose payload is shorter than its code's layout is logged and
// dropped without effect.
void OnShellPacket(Packet* packet, void* userData);

// PKT_HELLO with the session GUID, RemoteAppGraceTime and the current start options.
int SendHello();
