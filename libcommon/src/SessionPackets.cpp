#include <libcommon/SessionPackets.h>

#include <libcommon/PacketHeader.h>

namespace {

// The app struct's own size word, when the block is long enough to hold one that matches it.
bool AppStructSize(const std::vector<uint8_t>& block, uint32_t* size)
{
    if (block.size() < kAppStructSizeBytes || block.size() > UINT32_MAX - 4)
        return false;
    *size = LoadLE32(block.data());
    return *size == block.size();
}

uint32_t ExecuteWords(uint32_t size) { return size / 4 + 1; }

} // namespace

bool WritePayload(PacketWriter& writer, const DisconnectRequest& value) { return writer.WriteWord(value.graceTimeMs); }

bool ReadPayload(PacketReader& reader, DisconnectRequest* value) { return reader.ReadWord(&value->graceTimeMs); }

bool WritePayload(PacketWriter& writer, const TaskbarCreated& value) { return writer.WriteWord(value.alive); }

bool ReadPayload(PacketReader& reader, TaskbarCreated* value) { return reader.ReadWord(&value->alive); }

uint32_t PayloadWords(const ExecuteRequest& value)
{
    uint32_t size = 0;
    return AppStructSize(value.appStruct, &size) ? ExecuteWords(size) : 0;
}

bool WritePayload(PacketWriter& writer, const ExecuteRequest& value)
{
    uint32_t size = 0;
    if (!AppStructSize(value.appStruct, &size))
        return false;
    const size_t bytes = 4 * static_cast<size_t>(ExecuteWords(size));
    if (writer.Remaining() < bytes)
        return false;
    // The block with zero fill to its next word, then zero words up to floor(size / 4) + 1 words
    // (a size that is a multiple of 4 is followed by one whole zero word).
    writer.WriteBytes(value.appStruct.data(), size);
    const size_t written = (static_cast<size_t>(size) + 3) / 4 * 4;
    for (size_t filled = written; filled < bytes; filled += 4)
        writer.WriteWord(0);
    return true;
}

bool ReadPayload(PacketReader& reader, ExecuteRequest* value)
{
    // Asking for more than is left marks the reader failed, as any short read does.
    if (reader.Remaining() < kAppStructSizeBytes)
        return reader.Skip(reader.Remaining() + 1);
    const uint8_t* start = reader.Current();
    const uint32_t size = LoadLE32(start);
    if (size < kAppStructSizeBytes || reader.Remaining() / 4 < ExecuteWords(size))
        return reader.Skip(reader.Remaining() + 1);
    value->appStruct.assign(start, start + size);
    return reader.Skip(4 * static_cast<size_t>(ExecuteWords(size)));
}
