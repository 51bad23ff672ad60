/*
 * Turns window records into payloads of 32-bit words and back, through PacketWriter and
 * PacketReader. Most writers check the writer's remaining room for the whole payload before
 * writing anything. Most readers read into a local copy, or check the remaining bytes first, so
 * that a short payload returns false and leaves the caller's record as it was. Each ReadPayload
 * reads fields in the same order its WritePayload writes them.
 */
#include <libcommon/WindowPackets.h>

#include <libcommon/PacketHeader.h>

namespace {

// Whole words in a byte count, rounded down: 10 bytes give 2.
uint32_t Words(size_t bytes) { return static_cast<uint32_t>(bytes / 4); }

// Asking for more than is left marks the reader failed, as any short read does.
bool Refuse(PacketReader& reader) { return reader.Skip(reader.Remaining() + 1); }

} // namespace

bool WritePayload(PacketWriter& writer, const WindowChanged& value)
{
    // Room for every word is checked up front, so a writer that is too short gets none of them.
    if (writer.Remaining() < 4 * kWindowChangedWords)
        return false;
    // Wire order: window, left, top, right, bottom, a zero word, exStyle, state, iconic, visible.
    // A signed coordinate travels as its two's-complement bits: -1 is sent as 0xFFFFFFFF.
    const uint32_t words[kWindowChangedWords] = {value.window,
                                                 static_cast<uint32_t>(value.left),
                                                 static_cast<uint32_t>(value.top),
                                                 static_cast<uint32_t>(value.right),
                                                 static_cast<uint32_t>(value.bottom),
                                                 0,
                                                 value.exStyle,
                                                 value.state,
                                                 value.iconic,
                                                 value.visible};
    for (uint32_t word : words)
        writer.WriteWord(word);
    return true;
}

bool ReadPayload(PacketReader& reader, WindowChanged* value)
{
    // Every word is read before value is touched, so a short payload returns false with the record
    // unchanged.
    uint32_t words[kWindowChangedWords] = {};
    for (uint32_t& word : words) {
        if (!reader.ReadWord(&word))
            return false;
    }
    value->window = words[0];
    value->left = static_cast<int32_t>(words[1]);
    value->top = static_cast<int32_t>(words[2]);
    value->right = static_cast<int32_t>(words[3]);
    value->bottom = static_cast<int32_t>(words[4]);
    // Word 5, the zero the writer puts there, is skipped.
    value->exStyle = words[6];
    value->state = words[7];
    value->iconic = words[8];
    value->visible = words[9];
    return true;
}

// One word each for window and known, plus the words of the string block.
uint32_t PayloadWords(const WindowNew& value) { return 2 + Words(StringBlockBytes(value.modulePath.size())); }

bool WritePayload(PacketWriter& writer, const WindowNew& value)
{
    // The cast to size_t keeps four times the word count from wrapping in 32 bits.
    if (writer.Remaining() < 4 * static_cast<size_t>(PayloadWords(value)))
        return false;
    return writer.WriteWord(value.window) && writer.WriteWord(value.known) &&
           writer.WriteString(value.modulePath.data(), value.modulePath.size());
}

bool ReadPayload(PacketReader& reader, WindowNew* value)
{
    // Filled locally and copied only when all three fields were read.
    WindowNew read;
    if (!reader.ReadWord(&read.window) || !reader.ReadWord(&read.known) || !reader.ReadString(&read.modulePath))
        return false;
    *value = read;
    return true;
}

// One word for window, plus the words of the string block.
uint32_t PayloadWords(const WindowTitle& value) { return 1 + Words(StringBlockBytes(value.title.size())); }

bool WritePayload(PacketWriter& writer, const WindowTitle& value)
{
    if (writer.Remaining() < 4 * static_cast<size_t>(PayloadWords(value)))
        return false;
    return writer.WriteWord(value.window) && writer.WriteString(value.title.data(), value.title.size());
}

bool ReadPayload(PacketReader& reader, WindowTitle* value)
{
    WindowTitle read;
    if (!reader.ReadWord(&read.window) || !reader.ReadString(&read.title))
        return false;
    *value = read;
    return true;
}

// Each pixel block is followed by one zero word, so the block and that word need size + 4 bytes.
bool WritePixelsWithSpare(PacketWriter& writer, const uint8_t* pixels, size_t size)
{
    if (writer.Remaining() < size + 4)
        return false;
    return writer.WriteBytes(pixels, size) && writer.WriteWord(0);
}

bool ReadPixelsWithSpare(PacketReader& reader, uint8_t* pixels, size_t size)
{
    uint32_t spare = 0;
    // The spare word is read and thrown away.
    return reader.ReadBytes(pixels, size) && reader.ReadWord(&spare);
}

bool WritePayload(PacketWriter& writer, const WindowIcon& value)
{
    if (writer.Remaining() < kWindowIconPayloadBytes)
        return false;
    // Order: window, small colour, small mask, big colour, big mask. Each block's length is the
    // size of its array in the record.
    return writer.WriteWord(value.window) &&
           WritePixelsWithSpare(writer, value.smallColor.data(), value.smallColor.size()) &&
           WritePixelsWithSpare(writer, value.smallMask.data(), value.smallMask.size()) &&
           WritePixelsWithSpare(writer, value.bigColor.data(), value.bigColor.size()) &&
           WritePixelsWithSpare(writer, value.bigMask.data(), value.bigMask.size());
}

bool ReadPayload(PacketReader& reader, WindowIcon* value)
{
    // Checked first so that a short icon leaves the caller's record as it was.
    if (reader.Remaining() < kWindowIconPayloadBytes)
        return Refuse(reader);
    // The length check above has passed, so these reads run on a payload long enough for all of
    // them.
    return reader.ReadWord(&value->window) &&
           ReadPixelsWithSpare(reader, value->smallColor.data(), value->smallColor.size()) &&
           ReadPixelsWithSpare(reader, value->smallMask.data(), value->smallMask.size()) &&
           ReadPixelsWithSpare(reader, value->bigColor.data(), value->bigColor.size()) &&
           ReadPixelsWithSpare(reader, value->bigMask.data(), value->bigMask.size());
}

bool WritePayload(PacketWriter& writer, const WindowTarget& value) { return writer.WriteWord(value.window); }

bool ReadPayload(PacketReader& reader, WindowTarget* value) { return reader.ReadWord(&value->window); }

bool WritePayload(PacketWriter& writer, const WindowMinimize& value)
{
    // Two words: window and code.
    if (writer.Remaining() < 8)
        return false;
    return writer.WriteWord(value.window) && writer.WriteWord(value.code);
}

bool ReadPayload(PacketReader& reader, WindowMinimize* value)
{
    WindowMinimize read;
    if (!reader.ReadWord(&read.window) || !reader.ReadWord(&read.code))
        return false;
    *value = read;
    return true;
}

bool WritePayload(PacketWriter& writer, const PopupSystemMenu& value)
{
    // Three words: window, then x and y as their two's-complement bits.
    if (writer.Remaining() < 12)
        return false;
    return writer.WriteWord(value.window) && writer.WriteWord(static_cast<uint32_t>(value.x)) &&
           writer.WriteWord(static_cast<uint32_t>(value.y));
}

bool ReadPayload(PacketReader& reader, PopupSystemMenu* value)
{
    PopupSystemMenu read;
    // ReadInt takes x and y back as signed values, which undoes the casts in the writer.
    if (!reader.ReadWord(&read.window) || !reader.ReadInt(&read.x) || !reader.ReadInt(&read.y))
        return false;
    *value = read;
    return true;
}
