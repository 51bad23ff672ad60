/*
 * Writes and reads work-area payloads: a request that carries a background colour, a rectangle of
 * four signed words in left, top, right, bottom order, and a bare colour.
 */
#include <libcommon/WorkAreaPackets.h>

bool WritePayload(PacketWriter& writer, const WorkAreaRequest& value)
{
    return writer.WriteWord(value.backgroundColor);
}

bool ReadPayload(PacketReader& reader, WorkAreaRequest* value) { return reader.ReadWord(&value->backgroundColor); }

bool WritePayload(PacketWriter& writer, const WorkArea& value)
{
    // Room for all four words is checked before the first is written.
    if (writer.Remaining() < 4 * kWorkAreaWords)
        return false;
    return writer.WriteWord(static_cast<uint32_t>(value.left)) && writer.WriteWord(static_cast<uint32_t>(value.top)) &&
           writer.WriteWord(static_cast<uint32_t>(value.right)) &&
           writer.WriteWord(static_cast<uint32_t>(value.bottom));
}

bool ReadPayload(PacketReader& reader, WorkArea* value)
{
    // Filled locally and copied only when all four edges were read. ReadInt restores the signed
    // values that the writer sent as bits.
    WorkArea read;
    if (!reader.ReadInt(&read.left) || !reader.ReadInt(&read.top) || !reader.ReadInt(&read.right) ||
        !reader.ReadInt(&read.bottom))
        return false;
    *value = read;
    return true;
}

bool WritePayload(PacketWriter& writer, const BackgroundColor& value) { return writer.WriteWord(value.color); }

bool ReadPayload(PacketReader& reader, BackgroundColor* value) { return reader.ReadWord(&value->color); }
