#include <libcommon/StreamSplitter.h>

#include <cstring>

namespace {
// The header's length word is where a packet's size is known: bytes 4..7, little-endian.
constexpr uint32_t kLengthEnd = 8;

uint32_t LengthWord(const uint8_t* packet)
{
    return static_cast<uint32_t>(packet[4]) | static_cast<uint32_t>(packet[5]) << 8
         | static_cast<uint32_t>(packet[6]) << 16 | static_cast<uint32_t>(packet[7]) << 24;
}
}

uint32_t StreamSplitter::ReadSize() const
{
    uint32_t room = kCarryBytes - m_carried;
    return room < kReadBytes ? room : kReadBytes;
}

bool StreamSplitter::Process(uint32_t count, PacketSink sink, void* context, NoteSink notes)
{
    if (count == 0)
        return true;
    if (count > ReadSize())
        count = ReadSize(); // a caller that read more than it was given room for loses the excess

    const uint8_t* data = m_read;
    uint32_t total = count;
    if (m_carried) {
        if (notes)
            notes(Note::Reconstructing, m_carried, context);
        memcpy(m_carry + m_carried, m_read, count);
        data = m_carry;
        total = m_carried + count;
    }

    uint32_t pos = 0;
    while (pos < total) {
        uint32_t left = total - pos;
        if (left < kLengthEnd) {
            if (notes)
                notes(Note::IncompleteHeader, left, context);
            break;
        }
        uint32_t length = LengthWord(data + pos);
        if (length < kHeaderBytes || length > kCarryBytes) {
            // Nothing tells where the next packet starts: give up on the stream rather than loop
            // on a length that never advances or wait for more than the area can hold.
            if (notes)
                notes(Note::BadLength, length, context);
            m_carried = 0;
            return false;
        }
        if (length > left) {
            if (notes)
                notes(Note::IncompletePacket, left, context);
            break;
        }
        sink(data + pos, length, context);
        pos += length;
    }

    uint32_t kept = total - pos;
    if (kept)
        memmove(m_carry, data + pos, kept);
    m_carried = kept;
    return true;
}
