#pragma once
// PKT_HELLO in both directions (nine words each way).
//
// Session to client (ShellHello): words 0-4 the session GUID, 5 RemoteAppGraceTime, 6 the
// shell's start options, 7 and 8 zero. Sent by the shell when its connection is up and again
// after every session reconnection, always with the GUID made at start.
// Client to session (ClientHello): words 0-5 the first six words of the shell's hello, echoed
// (the shell does not check them), 6 the start options to use, 7 the highest NOTIFYICONDATA
// version the client shows (3 or 4), 8 1 when the client runs Windows 7 or later, else 0.
//
// No windows.h (see PacketHeader.h).

#include <libcommon/WireGuid.h>

#include <array>
#include <cstdint>

constexpr uint32_t kHelloWords = 9;
constexpr uint32_t kHelloEchoWords = 6;

struct ShellHello {
    WireGuid sessionGuid;
    uint32_t graceTime = 0;    // RemoteAppGraceTime
    uint32_t startOptions = 0; // AutoStartOptions, or the value of the last client hello
};

struct ClientHello {
    std::array<uint32_t, kHelloEchoWords> echo = {};
    uint32_t startOptions = 0;
    uint32_t notifyIconVersion = 0;
    uint32_t windows7 = 0; // exactly 1 means Windows 7 or later
};

inline uint32_t PayloadWords(const ShellHello&) { return kHelloWords; }
bool WritePayload(PacketWriter& writer, const ShellHello& hello);
bool ReadPayload(PacketReader& reader, ShellHello* hello);

inline uint32_t PayloadWords(const ClientHello&) { return kHelloWords; }
bool WritePayload(PacketWriter& writer, const ClientHello& hello);
bool ReadPayload(PacketReader& reader, ClientHello* hello);

// The echo a client sends back: the first six words of the shell's hello.
std::array<uint32_t, kHelloEchoWords> HelloEcho(const ShellHello& hello);
