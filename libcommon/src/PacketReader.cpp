/*
 * PacketReader walks a byte range of little-endian words, terminated strings and padded blocks
 * from a moving offset. Each read checks its room before taking anything and refuses to run once
 * the reader is marked failed, so a caller can chain reads and test the outcome at the end.
 */
#include <libcommon/PacketReader.h>

#include <libcommon/PacketHeader.h>

#include <cstring>

namespace {
// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8; a size within 3 of SIZE_MAX wraps to a
// small value, which the callers catch.
size_t RoundUpToWord(size_t bytes) { return (bytes + 3) & ~static_cast<size_t>(3); }
}

bool PacketReader::ReadWord(uint32_t* value)
{
    if (m_failed || Remaining() < 4)
        return Fail();
    *value = LoadLE32(m_data + m_offset);
    m_offset += 4;
    return true;
}

bool PacketReader::ReadInt(int32_t* value)
{
    uint32_t word = 0;
    if (!ReadWord(&word))
        return false;
    *value = static_cast<int32_t>(word);
    return true;
}

bool PacketReader::ReadBytes(void* out, size_t size)
{
    const size_t block = RoundUpToWord(size);
    if (m_failed || block < size || Remaining() < block || (size && !out))
        return Fail();
    if (size)
        memcpy(out, m_data + m_offset, size);
    // The offset moves by the padded block, stepping over the zero fill the writer adds.
    m_offset += block;
    return true;
}

bool PacketReader::Skip(size_t size)
{
    if (m_failed || Remaining() < size)
        return Fail();
    m_offset += size;
    return true;
}

bool PacketReader::ReadString(std::string* text)
{
    if (m_failed || Remaining() == 0)
        return Fail();
    const uint8_t* start = m_data + m_offset;
    const void* nul = memchr(start, 0, Remaining());
    if (!nul)
        return Fail();
    const size_t length = static_cast<const uint8_t*>(nul) - start;
    if (Remaining() < StringBlockBytes(length))
        return Fail();
    text->assign(reinterpret_cast<const char*>(start), length);
    m_offset += StringBlockBytes(length);
    return true;
}

bool PacketReader::ReadWideString(std::u16string* text)
{
    if (m_failed || Remaining() < 2)
        return Fail();
    const uint8_t* start = m_data + m_offset;
    const size_t characters = Remaining() / 2;
    size_t length = 0;
    // Scans 16-bit characters, low byte first, for a zero one; reaching the end without one means
    // there is no terminator, and the read fails.
    while (length < characters && (start[2 * length] | start[2 * length + 1]) != 0)
        ++length;
    if (length == characters || Remaining() < WideStringBlockBytes(length))
        return Fail();
    text->resize(length);
    for (size_t i = 0; i < length; ++i)
        (*text)[i] = static_cast<char16_t>(start[2 * i] | (start[2 * i + 1] << 8));
    m_offset += WideStringBlockBytes(length);
    return true;
}
