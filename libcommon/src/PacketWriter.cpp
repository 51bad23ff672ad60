/*
 * PacketWriter appends little-endian words, byte blocks and terminated strings to a caller's
 * buffer from an offset, zero-filling each item to a whole word. Every write checks its room
 * before touching the buffer and leaves the offset unchanged when it returns false.
 */
#include <libcommon/PacketWriter.h>

#include <libcommon/PacketHeader.h>

#include <cstring>

namespace {
size_t RoundUpToWord(size_t bytes) { return (bytes + 3) & ~static_cast<size_t>(3); }
}

bool PacketWriter::WriteWord(uint32_t value)
{
    if (!Fits(4))
        return false;
    StoreLE32(m_buffer + m_offset, value);
    m_offset += 4;
    return true;
}

bool PacketWriter::WriteBytes(const void* data, size_t size)
{
    const size_t block = RoundUpToWord(size);
    if (block < size || !Fits(block) || (size && !data))
        return false;
    if (size)
        memcpy(m_buffer + m_offset, data, size);
    // Zero fill keeps the padding bytes defined, so the same payload always produces the same
    // bytes.
    memset(m_buffer + m_offset + size, 0, block - size);
    m_offset += block;
    return true;
}

bool PacketWriter::WriteString(const char* text, size_t length)
{
    if (length && !text)
        return false;
    const size_t block = StringBlockBytes(length);
    if (block < length || !Fits(block))
        return false;
    if (length)
        memcpy(m_buffer + m_offset, text, length);
    memset(m_buffer + m_offset + length, 0, block - length);
    m_offset += block;
    return true;
}

bool PacketWriter::WriteWideString(const char16_t* text, size_t length)
{
    if (length && !text)
        return false;
    const size_t block = WideStringBlockBytes(length);
    // The block / 2 < length test catches a length so large that its byte count wrapped.
    if (block / 2 < length || !Fits(block))
        return false;
    uint8_t* out = m_buffer + m_offset;
    for (size_t i = 0; i < length; ++i) {
        // Each character goes low byte first, matching the reader, whatever the host's byte order.
        out[2 * i] = static_cast<uint8_t>(text[i]);
        out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    memset(out + 2 * length, 0, block - 2 * length);
    m_offset += block;
    return true;
}
