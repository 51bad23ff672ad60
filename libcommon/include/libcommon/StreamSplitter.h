#pragma once
// Receive state of one connected socket: TCP keeps no message boundaries, so the bytes of each
// read are split into packets by the length word of their header (bytes 4..7), and an incomplete
// tail is carried over to the next read.
//
// Reads go into ReadBuffer with at most ReadSize bytes: never more than the carry-over area has
// room for behind the bytes it already holds, so appending a read can never overrun it.
//
// No windows.h: the splitter handles bytes from the network and is kept buildable off Windows
// (the fuzz tests); the owner does the logging.

#include <cstdint>

class StreamSplitter {
public:
    static constexpr uint32_t kReadBytes = 16384;
    static constexpr uint32_t kCarryBytes = 32768;
    static constexpr uint32_t kHeaderBytes = 32;

    // Called for every complete packet: its bytes (valid during the call only) and its length.
    typedef void (*PacketSink)(const uint8_t* bytes, uint32_t size, void* context);
    // What the owner may log about the stream, with the byte count the note is about.
    enum class Note {
        Reconstructing,   // bytes carried over from earlier reads are joined with the new ones
        IncompleteHeader, // fewer bytes than a length word needs are kept
        IncompletePacket, // a packet not yet complete is kept
        BadLength,        // a length word no packet can have: the stream is given up
    };
    typedef void (*NoteSink)(Note note, uint32_t count, void* context);

    StreamSplitter() : m_carried(0) {}

    uint8_t* ReadBuffer() { return m_read; }
    // How many bytes the next read may ask for.
    uint32_t ReadSize() const;
    // Bytes kept from earlier reads.
    uint32_t Carried() const { return m_carried; }

    // Splits the bytes of a read of count bytes (into ReadBuffer) and hands each complete packet
    // to sink. False when a length word is below the header size or above the carry-over area:
    // the stream cannot be resynchronised, so the caller drops the connection (the state is
    // emptied). A count of 0 does nothing. notes (may be null) hears of carried and kept bytes.
    bool Process(uint32_t count, PacketSink sink, void* context, NoteSink notes = nullptr);

private:
    uint8_t m_read[kReadBytes];
    uint8_t m_carry[kCarryBytes];
    uint32_t m_carried;
};
