#include <libcommon/StreamSplitter.h>

#include <libcommon/DebugLog.h>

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

bool StreamSplitter::Process(uint32_t count, PacketSink sink, void* context)
{
    if (count == 0)
        return true;
    if (count > ReadSize())
        count = ReadSize(); // a caller that read more than it was given room for loses the excess

    const uint8_t* data = m_read;
    uint32_t total = count;
    if (m_carried) {
        VEK_LOG("Reconstructing... %lu", static_cast<unsigned long>(m_carried));
        memcpy(m_carry + m_carried, m_read, count);
        data = m_carry;
        total = m_carried + count;
    }

    uint32_t pos = 0;
    while (pos < total) {
        uint32_t left = total - pos;
        if (left < kLengthEnd) {
            VEK_LOG("Incomplete, smaller than size %lu\n", static_cast<unsigned long>(left));
            break;
        }
        uint32_t length = LengthWord(data + pos);
        if (length < kHeaderBytes || length > kCarryBytes) {
            // Nothing tells where the next packet starts: give up on the stream rather than loop
            // on a length that never advances or wait for more than the area can hold.
            VEK_LOG("Bad packet length %lu in stream, dropping the connection\n",
                    static_cast<unsigned long>(length));
            m_carried = 0;
            return false;
        }
        if (length > left) {
            VEK_LOG("Incomplete, but have size %lu\n", static_cast<unsigned long>(left));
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
