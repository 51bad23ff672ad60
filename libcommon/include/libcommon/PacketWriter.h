#pragma once
// Bounded writer of payload items into a packet buffer: words, raw bytes and the two string
// blocks. An item that does not fit in full is refused (false) and nothing of it is written, so a
// caller that sized the packet too small loses the item instead of overrunning the buffer.
// The cursor stays on a word boundary.
//
// No windows.h (see PacketHeader.h).

#include <cstddef>
#include <cstdint>

class PacketWriter {
public:
    // Writes into buffer[offset, capacity).
    PacketWriter(uint8_t* buffer, size_t capacity, size_t offset = 0)
        : m_buffer(buffer), m_capacity(buffer ? capacity : 0), m_offset(offset < m_capacity ? offset : m_capacity)
    {
    }

    bool WriteWord(uint32_t value);
    // size bytes, then zero fill up to the next word boundary.
    bool WriteBytes(const void* data, size_t size);
    // 8-bit text of length bytes as a block of StringBlockBytes(length).
    bool WriteString(const char* text, size_t length);
    // UTF-16 text of length characters as a block of WideStringBlockBytes(length).
    bool WriteWideString(const char16_t* text, size_t length);

    size_t Offset() const { return m_offset; }
    size_t Remaining() const { return m_capacity - m_offset; }

private:
    bool Fits(size_t bytes) const { return bytes <= m_capacity - m_offset; }

    uint8_t* m_buffer;
    size_t m_capacity;
    size_t m_offset;
};
