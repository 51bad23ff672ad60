#pragma once
// Session control and program launch:
//   PKT_DISCONNECT      C -> S  DisconnectRequest  1 word: grace time in ms
//                       S -> C  no payload (the shell's answer)
//   PKT_DODISCONNECT    C -> S  no payload
//   PKT_EXECUTE         C -> S  ExecuteRequest     an app struct from word 0
//   PKT_TASKBAR_CREATED C -> S  TaskbarCreated     1 word: 1 the client's taskbar is alive, 0 gone
//
// No windows.h (see PacketHeader.h).

#include <libcommon/PacketReader.h>
#include <libcommon/PacketWriter.h>

#include <cstdint>
#include <vector>

struct DisconnectRequest {
    uint32_t graceTimeMs = 0;
};
inline uint32_t PayloadWords(const DisconnectRequest&) { return 1; }
bool WritePayload(PacketWriter& writer, const DisconnectRequest& value);
bool ReadPayload(PacketReader& reader, DisconnectRequest* value);

struct TaskbarCreated {
    uint32_t alive = 0;
};
inline uint32_t PayloadWords(const TaskbarCreated&) { return 1; }
bool WritePayload(PacketWriter& writer, const TaskbarCreated& value);
bool ReadPayload(PacketReader& reader, TaskbarCreated* value);

// The launch request: the app struct made by VekVerify's FillAppStruct (its first word is its own
// size in bytes, this word included; the size need not be a multiple of 4), sent as
// floor(size / 4) + 1 payload words, zero after the block. The decoder checks that the size word
// is at least 4 and that the payload holds all floor(size / 4) + 1 words; the app struct's inner
// layout is checked by VekVerify's GetApplicationDetails.
struct ExecuteRequest {
    std::vector<uint8_t> appStruct; // exactly size bytes
};
constexpr uint32_t kAppStructSizeBytes = 4;
// 0 when the block does not begin with its own size.
uint32_t PayloadWords(const ExecuteRequest& value);
bool WritePayload(PacketWriter& writer, const ExecuteRequest& value);
bool ReadPayload(PacketReader& reader, ExecuteRequest* value);
