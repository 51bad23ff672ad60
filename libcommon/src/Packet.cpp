/*
 * Packet owns one heap buffer holding a header and then little-endian payload words, with a cursor
 * marking where the next write goes. Init builds an outgoing packet and InitFromBytes wraps
 * received bytes. Each Add method runs a PacketWriter from the cursor and moves the cursor only
 * when the write succeeded. Reader, Word and WireLength read the buffer back, while SetInFlight
 * and Finish track one send and fire its completion callback.
 */
#include <libcommon/Packet.h>

#include <libcommon/PacketWriter.h>

#include <cstring>
#include <cwchar>
#include <new>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "payload wide text is UTF-16");

Packet* Packet::Create()
{
    return new Packet();
}

Packet::~Packet()
{
    FreeBuffer();
}

void Packet::FreeBuffer()
{
    delete[] m_buffer;
    m_buffer = nullptr;
    m_size = 0;
    m_cursor = 0;
}

bool Packet::Init(uint32_t version, uint32_t type, uint32_t n)
{
    FreeBuffer();
    // Computed in 64 bits so that a large n cannot wrap; any size past UINT32_MAX is refused
    // because m_size and the length word are 32-bit.
    const uint64_t bytes = (static_cast<uint64_t>(n) + kPacketHeaderWords) * 4;
    if (bytes > UINT32_MAX)
        return false;
    m_buffer = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]();
    if (!m_buffer)
        return false;
    m_size = static_cast<uint32_t>(bytes);
    PacketHeader header;
    header.version = version;
    header.length = m_size;
    header.type = type;
    EncodePacketHeader(header, m_buffer);
    m_cursor = kPacketHeaderBytes;
    m_inFlight = 0;
    m_done = 0;
    m_completion = nullptr;
    return true;
}

bool Packet::InitFromBytes(const void* bytes, size_t size)
{
    FreeBuffer();
    if ((size && !bytes) || size > UINT32_MAX)
        return false;
    // An empty packet still gets a one-byte buffer, so m_buffer is non-null after every success.
    m_buffer = new (std::nothrow) uint8_t[size ? size : 1];
    if (!m_buffer)
        return false;
    if (size)
        memcpy(m_buffer, bytes, size);
    m_size = static_cast<uint32_t>(size);
    // With the cursor at the end, Add calls find no room and cannot overwrite the received bytes.
    m_cursor = m_size;
    m_inFlight = 1;
    m_done = 0;
    m_completion = nullptr;
    InterlockedExchange(&m_refCount, 1);
    return true;
}

bool Packet::AddWord(uint32_t value)
{
    PacketWriter writer(m_buffer, m_size, m_cursor);
    if (!writer.WriteWord(value))
        return false;
    m_cursor = static_cast<uint32_t>(writer.Offset());
    return true;
}

bool Packet::AddWords(std::initializer_list<uint32_t> values)
{
    // Room for every value is checked first, so the list is written whole or not at all, and the
    // AddWord results below need no check.
    if (values.size() * 4 > static_cast<size_t>(m_size - m_cursor))
        return false;
    for (uint32_t value : values)
        AddWord(value);
    return true;
}

bool Packet::AddBytes(const void* data, size_t size)
{
    PacketWriter writer(m_buffer, m_size, m_cursor);
    if (!writer.WriteBytes(data, size))
        return false;
    m_cursor = static_cast<uint32_t>(writer.Offset());
    return true;
}

bool Packet::AddString(const char* text)
{
    PacketWriter writer(m_buffer, m_size, m_cursor);
    if (!writer.WriteString(text ? text : "", text ? strlen(text) : 0))
        return false;
    m_cursor = static_cast<uint32_t>(writer.Offset());
    return true;
}

bool Packet::AddWideString(const wchar_t* text)
{
    PacketWriter writer(m_buffer, m_size, m_cursor);
    const size_t length = text ? wcslen(text) : 0;
    if (!writer.WriteWideString(reinterpret_cast<const char16_t*>(text ? text : L""), length))
        return false;
    m_cursor = static_cast<uint32_t>(writer.Offset());
    return true;
}

uint32_t Packet::Word(uint32_t index) const
{
    if (!m_buffer || index >= m_size / 4)
        return 0;
    return LoadLE32(m_buffer + 4 * static_cast<size_t>(index));
}

void Packet::SetClientNumber(uint32_t number)
{
    if (m_buffer && m_size >= kPacketHeaderBytes)
        StoreLE32(m_buffer + 4 * kHeaderClientNumberWord, number);
}

uint32_t Packet::WireLength() const
{
    if (!m_buffer || m_size < kPacketHeaderBytes)
        return 0;
    const uint32_t length = Length();
    // What Length() reports is clamped to the buffer: a length word claiming 100 bytes in a
    // 40-byte buffer gives 40.
    return length < m_size ? length : m_size;
}

PacketReader Packet::Reader() const
{
    const uint32_t end = WireLength();
    if (end <= kPacketHeaderBytes)
        return PacketReader(nullptr, 0);
    return PacketReader(m_buffer + kPacketHeaderBytes, end - kPacketHeaderBytes);
}

void Packet::SetInFlight(bool inFlight)
{
    // Clearing m_done first re-arms Finish for this send.
    if (inFlight)
        InterlockedExchange(&m_done, 0);
    InterlockedExchange(&m_inFlight, inFlight ? 1 : 0);
}

void Packet::Finish()
{
    InterlockedExchange(&m_inFlight, 0);
    // Only the call that flips m_done from 0 to 1 runs the callback, so repeated or racing Finish
    // calls invoke it once.
    if (InterlockedExchange(&m_done, 1) == 0 && m_completion)
        m_completion(this);
}
