/*
 * Serialises tray messages as 32-bit words of a packet and reads them back, with one
 * WritePayload/ReadPayload pair per type. Each writer first checks that the writer has room for
 * the whole payload, so a short buffer fails before any word is written. It then writes the fields
 * in a fixed order that its reader mirrors. Most readers fill a local copy and assign it only
 * after every read succeeds, so on failure the target is left as it was. Icon keys share one
 * encoding: window, id, GUID.
 */
#include <libcommon/TrayPackets.h>

namespace {

// ReadKey reads the same order back, so both must change together.
bool WriteKey(PacketWriter& writer, const TrayIconKey& key)
{
    return writer.WriteWord(key.window) && writer.WriteWord(key.id) && WriteGuid(writer, key.guid);
}

bool ReadKey(PacketReader& reader, TrayIconKey* key)
{
    return reader.ReadWord(&key->window) && reader.ReadWord(&key->id) && ReadGuid(reader, &key->guid);
}

} // namespace

// One word for systemProcess plus whatever the image itself needs.
uint32_t PayloadWords(const TrayAdd& value) { return 1 + PayloadWords(value.image); }

bool WritePayload(PacketWriter& writer, const TrayAdd& value)
{
    if (writer.Remaining() < 4 * static_cast<size_t>(PayloadWords(value)))
        return false;
    return writer.WriteWord(value.systemProcess) && WritePayload(writer, value.image);
}

bool ReadPayload(PacketReader& reader, TrayAdd* value)
{
    uint32_t systemProcess = 0;
    if (!reader.ReadWord(&systemProcess) || !ReadPayload(reader, &value->image))
        return false;
    // systemProcess is stored only after both reads succeed, but the image has already been read
    // into value in place.
    value->systemProcess = systemProcess;
    return true;
}

bool WritePayload(PacketWriter& writer, const TrayMessage& value)
{
    if (writer.Remaining() < 4 * kTrayMessageWords)
        return false;
    // Signed coordinates go out as their two's-complement bit pattern, e.g. x = -5 as 0xFFFFFFFB,
    // and are taken back with ReadInt.
    return writer.WriteWord(value.window) && writer.WriteWord(value.callbackMessage) &&
           writer.WriteWord(value.notifyVersion) && writer.WriteWord(value.wParam) && writer.WriteWord(value.lParam) &&
           writer.WriteWord(static_cast<uint32_t>(value.x)) && writer.WriteWord(static_cast<uint32_t>(value.y));
}

bool ReadPayload(PacketReader& reader, TrayMessage* value)
{
    TrayMessage read;
    if (!reader.ReadWord(&read.window) || !reader.ReadWord(&read.callbackMessage) ||
        !reader.ReadWord(&read.notifyVersion) || !reader.ReadWord(&read.wParam) || !reader.ReadWord(&read.lParam) ||
        !reader.ReadInt(&read.x) || !reader.ReadInt(&read.y))
        return false;
    *value = read;
    return true;
}

bool WritePayload(PacketWriter& writer, const TrayGetRectRequest& value)
{
    if (writer.Remaining() < 4 * kTrayGetRectRequestWords)
        return false;
    return WriteKey(writer, value.key);
}

bool ReadPayload(PacketReader& reader, TrayGetRectRequest* value)
{
    TrayGetRectRequest read;
    if (!ReadKey(reader, &read.key))
        return false;
    *value = read;
    return true;
}

bool WritePayload(PacketWriter& writer, const TrayGetRectAnswer& value)
{
    if (writer.Remaining() < 4 * kTrayGetRectAnswerWords)
        return false;
    // The order is top, left, bottom, right, then the key, matching the ReadPayload below.
    return writer.WriteWord(static_cast<uint32_t>(value.top)) && writer.WriteWord(static_cast<uint32_t>(value.left)) &&
           writer.WriteWord(static_cast<uint32_t>(value.bottom)) &&
           writer.WriteWord(static_cast<uint32_t>(value.right)) && WriteKey(writer, value.key);
}

bool ReadPayload(PacketReader& reader, TrayGetRectAnswer* value)
{
    TrayGetRectAnswer read;
    if (!reader.ReadInt(&read.top) || !reader.ReadInt(&read.left) || !reader.ReadInt(&read.bottom) ||
        !reader.ReadInt(&read.right) || !ReadKey(reader, &read.key))
        return false;
    *value = read;
    return true;
}

bool WritePayload(PacketWriter& writer, const TrayResult& value)
{
    if (writer.Remaining() < 4 * kTrayResultWords)
        return false;
    return writer.WriteWord(value.result) && writer.WriteWord(value.errorCode) && WriteKey(writer, value.key);
}

bool ReadPayload(PacketReader& reader, TrayResult* value)
{
    TrayResult read;
    if (!reader.ReadWord(&read.result) || !reader.ReadWord(&read.errorCode) || !ReadKey(reader, &read.key))
        return false;
    *value = read;
    return true;
}
