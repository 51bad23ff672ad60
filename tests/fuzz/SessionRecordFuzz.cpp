// The session registry's record, which a client reads from a segment that any other client of the
// session writes. Read: whatever the bytes, a record the reader takes is written back as bytes the
// reader takes as the same record, and a refused one leaves the record untouched. Written: every
// record with writable texts comes back unchanged, the window as the system widens a 32-bit handle.
//
// Input: byte 0 chooses the direction; the rest is a record's bytes (reader), or (writer) flags,
// window, request id, server process and server instance as words, an outcome count byte and that
// many outcomes (an id word and an outcome byte each), then two texts as UTF-16LE units split at
// the first unit 0xFFFF.
#include "FuzzCheck.h"

#include "session/registry/SessionRecord.h"

#include <QtEndian>

namespace {

SessionRecord Untouched()
{
    SessionRecord record;
    record.flags = 0x5A5A5A5Au;
    record.window = 0x1234;
    record.text1 = QStringLiteral("before");
    return record;
}

void ReadBytes(const QByteArray& bytes)
{
    SessionRecord record = Untouched();
    if (!record.fromBytes(bytes)) {
        FUZZ_CHECK(record == Untouched(), "a refused record changed the one read into");
        return;
    }
    FUZZ_CHECK(bytes.size() >= SessionRecord::MinimumSize, "a record read from too few bytes");
    FUZZ_CHECK(record.textsAreWritable(), "a text read holds a NUL");
    const QByteArray written = record.toBytes();
    SessionRecord back;
    FUZZ_CHECK(back.fromBytes(written), "the reader refuses a record the writer made");
    FUZZ_CHECK(back == record, "a record read does not survive the writer");
}

void WriteRecord(const uint8_t* data, size_t size)
{
    if (size < 21)
        return;
    SessionRecord record;
    record.flags = qFromLittleEndian<quint32>(data);
    record.window = quintptr(qintptr(qFromLittleEndian<qint32>(data + 4)));
    record.requestId = qFromLittleEndian<quint32>(data + 8);
    record.serverProcess = qFromLittleEndian<quint32>(data + 12);
    record.serverInstance = qFromLittleEndian<quint32>(data + 16);
    size_t i = 21;
    // More than the table holds, to see the oldest go; ids 0 and outcome None are not recorded.
    for (unsigned n = data[20] % 24; n > 0 && i + 5 <= size; --n, i += 5)
        record.addOutcome(qFromLittleEndian<quint32>(data + i), SessionRecord::Outcome(data[i + 4] % 3));
    FUZZ_CHECK(record.outcomes.size() <= SessionRecord::MaxOutcomes, "the outcome table grew past its size");
    QString* text = &record.text1;
    for (; i + 1 < size; i += 2) {
        const ushort unit = ushort(data[i] | (data[i + 1] << 8));
        if (unit == 0xFFFF && text == &record.text1)
            text = &record.text2;
        else
            text->append(QChar(unit));
    }
    const QByteArray bytes = record.toBytes();
    FUZZ_CHECK(bytes.size() <= record.sizeWithFullTable(), "a record is larger than its size with a full table");
    SessionRecord back;
    const bool read = back.fromBytes(bytes);
    if (!record.textsAreWritable())
        return;
    FUZZ_CHECK(read, "the reader refuses a record with writable texts");
    // An unpaired surrogate has no UTF-8 form: it comes back as U+FFFD; every other text unchanged.
    SessionRecord expected = record;
    expected.text1 = QString::fromUtf8(record.text1.toUtf8());
    expected.text2 = QString::fromUtf8(record.text2.toUtf8());
    FUZZ_CHECK(back == expected, "a written record came back changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        ReadBytes(QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    else
        WriteRecord(data + 1, size - 1);
    return 0;
}
