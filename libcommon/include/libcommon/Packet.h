#pragma once
// One packet between the session shell and the plug-in: the eight-word header of PacketHeader.h
// followed by payload words, reference-counted so that it can sit in queues and be released on
// any thread.
//
// References: a new packet holds none; whoever keeps it takes one (PacketRef). A transport holds
// one from Connection::Send until its medium reports the write finished; then it calls Finish
// (completion callback) and releases. The last Release frees the buffer and the packet.
//
// Sending:
//     Packet* packet = connection->NewPacket(kPktHello, 9);
//     packet->AddWord(...); ... packet->AddString("text");
//     connection->SendPacket(packet);
// Receiving (handlers): read the payload through Reader(), which fails instead of over-reading.

#include <libcommon/PLFQItem.h>
#include <libcommon/PacketHeader.h>
#include <libcommon/PacketReader.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <windows.h>

class Packet;
// Called once when the packet is done: sent, failed or dropped.
typedef void (*PacketCompletion)(Packet* packet);

class Packet : public PLFQItem {
public:
    // A packet without a buffer and without a reference; Init or InitFromBytes gives it one.
    static Packet* Create();

    // A new zeroed buffer of n + 8 words: the header (version, length, client number 0, type,
    // reserved words 0) and room for n payload words; the write cursor at byte 32; in flight and
    // done cleared; no completion. False (and no buffer) when the packet would exceed 4 GB.
    bool Init(uint32_t version, uint32_t type, uint32_t n);
    // The buffer becomes a copy of size bytes (a received packet); word count size / 4; in flight
    // set, done cleared, no completion; the reference count becomes 1, the receiving transport's.
    // Only for a packet fresh from Create. Nothing here checks the bytes: Connection::OnReceive
    // drops what is malformed before an owner sees it.
    bool InitFromBytes(const void* bytes, size_t size);

    // Payload writing at the cursor (see PacketWriter): false when the item does not fit in the
    // n words the packet was made with; nothing is written then.
    bool AddWord(uint32_t value);
    bool AddWords(std::initializer_list<uint32_t> values);
    bool AddBytes(const void* data, size_t size); // then zero fill to the next whole word
    bool AddString(const char* text);              // 8-bit block; null is the empty text
    bool AddWideString(const wchar_t* text);       // UTF-16 block; null is the empty text

    // The bytes: for a received packet exactly what arrived, for a made one (n + 8) * 4.
    const uint8_t* Data() const { return m_buffer; }
    uint32_t Size() const { return m_size; }
    uint32_t WordCount() const { return m_size / 4; }
    // Header or payload word by index; 0 outside the packet.
    uint32_t Word(uint32_t index) const;
    uint32_t Version() const { return Word(kHeaderVersionWord); }
    uint32_t Length() const { return Word(kHeaderLengthWord); }
    uint32_t Type() const { return Word(kHeaderTypeWord); }
    uint32_t ClientNumber() const { return Word(kHeaderClientNumberWord); }
    void SetClientNumber(uint32_t number);
    // The payload: from byte 32 to the length word, bounded by the bytes there are.
    PacketReader Reader() const;
    // Bytes a transport writes: the length word, bounded by the buffer (0 without a header).
    uint32_t WireLength() const;

    bool IsInFlight() const { return m_inFlight != 0; }
    bool IsDone() const { return m_done != 0; }
    // Set by SendPacket at the start of a send (which also clears done).
    void SetInFlight(bool inFlight);
    void SetCompletion(PacketCompletion completion) { m_completion = completion; }
    // The end of one send: clears in flight, sets done and calls the completion, if any. Called by
    // exactly one party per send: the transport's write completion, or SendPacket when the packet
    // was not sent. The completion runs only on the first call of a send. Releases nothing.
    void Finish();

protected:
    ~Packet() override;

private:
    Packet() = default;
    void FreeBuffer();

    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;
    uint32_t m_cursor = 0;
    volatile LONG m_inFlight = 0;
    volatile LONG m_done = 0;
    PacketCompletion m_completion = nullptr;
};
