#pragma once
// Bounds-checked reader of a packet's payload for the packet handlers. The bytes come from the
// remote side, so every read first checks what is left and fails instead of reading past the end:
// a failed read returns false, leaves the cursor where it was and marks the reader failed (Ok()
// stays false from then on, so a handler may read several fields and test once).
//
//     PacketReader reader = packet->Reader();
//     uint32_t window = 0, known = 0;
//     std::string path;
//     if (!reader.ReadWord(&window) || !reader.ReadWord(&known) || !reader.ReadString(&path))
//         return; // malformed: drop it
//
// Readers read fields in order and ignore what follows them. No windows.h (see PacketHeader.h).

#include <cstddef>
#include <cstdint>
#include <string>

class PacketReader {
public:
    // Reads data[0, size): the payload (Packet::Reader) or any other run of payload bytes.
    PacketReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    bool ReadWord(uint32_t* value);
    bool ReadInt(int32_t* value);
    // size bytes, then past the zero fill up to the next word boundary (the fill must be there).
    bool ReadBytes(void* out, size_t size);
    bool Skip(size_t size);
    // A block written by PacketWriter::WriteString: the text up to its terminator, which must lie
    // inside the payload, and the whole block size must be there as well.
    bool ReadString(std::string* text);
    // The same for a UTF-16 block (terminator: one zero character at an even offset).
    bool ReadWideString(std::u16string* text);

    size_t Offset() const { return m_offset; }
    size_t Remaining() const { return m_size - m_offset; }
    // The unread bytes (valid while the packet lives).
    const uint8_t* Current() const { return m_data ? m_data + m_offset : nullptr; }
    bool Ok() const { return !m_failed; }

private:
    bool Fail()
    {
        m_failed = true;
        return false;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_failed = false;
};
