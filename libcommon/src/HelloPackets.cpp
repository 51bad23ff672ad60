/*
 * Writes and reads the two hello payloads as 32-bit words. The shell's hello carries a session
 * GUID, a grace time, start options and two zero spare words. The client's hello carries echo
 * words and then its own options. HelloEcho builds those echo words from a ShellHello: the GUID's
 * parts and the grace time.
 */
#include <libcommon/HelloPackets.h>

#include <libcommon/PacketHeader.h>

bool WritePayload(PacketWriter& writer, const ShellHello& hello)
{
    // Checked up front so that a buffer too short writes nothing rather than half a payload.
    if (writer.Remaining() < 4 * kHelloWords)
        return false;
    return WriteGuid(writer, hello.sessionGuid) && writer.WriteWord(hello.graceTime) &&
           writer.WriteWord(hello.startOptions) && writer.WriteWord(0) && writer.WriteWord(0);
}

bool ReadPayload(PacketReader& reader, ShellHello* hello)
{
    ShellHello value;
    // The two spare words are read and dropped; the writer sends them as zero.
    uint32_t spare7 = 0, spare8 = 0;
    if (!ReadGuid(reader, &value.sessionGuid) || !reader.ReadWord(&value.graceTime) ||
        !reader.ReadWord(&value.startOptions) || !reader.ReadWord(&spare7) || !reader.ReadWord(&spare8))
        return false;
    *hello = value;
    return true;
}

bool WritePayload(PacketWriter& writer, const ClientHello& hello)
{
    if (writer.Remaining() < 4 * kHelloWords)
        return false;
    // Results go unchecked here because the room for the whole payload was checked above.
    for (uint32_t word : hello.echo)
        writer.WriteWord(word);
    return writer.WriteWord(hello.startOptions) && writer.WriteWord(hello.notifyIconVersion) &&
           writer.WriteWord(hello.windows7);
}

bool ReadPayload(PacketReader& reader, ClientHello* hello)
{
    ClientHello value;
    for (uint32_t& word : value.echo) {
        if (!reader.ReadWord(&word))
            return false;
    }
    if (!reader.ReadWord(&value.startOptions) || !reader.ReadWord(&value.notifyIconVersion) ||
        !reader.ReadWord(&value.windows7))
        return false;
    *hello = value;
    return true;
}

std::array<uint32_t, kHelloEchoWords> HelloEcho(const ShellHello& hello)
{
    // The GUID's eight trailing bytes travel as two little-endian words.
    return {hello.sessionGuid.data1,
            hello.sessionGuid.data2,
            hello.sessionGuid.data3,
            LoadLE32(hello.sessionGuid.data4),
            LoadLE32(hello.sessionGuid.data4 + 4),
            hello.graceTime};
}
