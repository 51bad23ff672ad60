/*
 * Encodes and decodes the registry record as little-endian words and NUL-terminated UTF-8 texts,
 * and keeps its outcome table bounded. toBytes writes at most MaxOutcomes entries, so whatever a
 * record holds, fromBytes accepts the bytes it produces. fromBytes parses into a copy and assigns
 * it only when every part checks out, so a rejected buffer leaves the record as it was.
 */
#include "session/registry/SessionRecord.h"

#include <QtEndian>

namespace {

void appendWord(QByteArray& bytes, quint32 value)
{
    char word[4];
    qToLittleEndian(value, word);
    bytes.append(word, 4);
}

quint32 wordAt(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

// The NUL-terminated text starting at offset; false when no terminator lies inside the buffer.
bool readText(const QByteArray& bytes, int& offset, QString& text)
{
    // An empty text is just its terminator: end equals offset, the text is empty and offset moves
    // past the NUL.
    const int end = bytes.indexOf('\0', offset);
    if (end < 0)
        return false;
    text = QString::fromUtf8(bytes.constData() + offset, end - offset);
    offset = end + 1;
    return true;
}

// The trailer from offset to the end of bytes: nothing at all, or the fixed words and exactly
// the outcomes their count announces.
bool readTrailer(const QByteArray& bytes, int offset, SessionRecord& record)
{
    const int left = bytes.size() - offset;
    if (left == 0)
        return true;
    if (left < SessionRecord::TrailerFixedSize)
        return false;
    // The count is the fourth word, after request id, server process and server instance. Example:
    // a count of 2 needs exactly 16 + 2 × 8 = 32 bytes left; any other length, or a count above
    // 16, rejects the record.
    const quint32 count = wordAt(bytes, offset + 12);
    if (count > quint32(SessionRecord::MaxOutcomes) || left != SessionRecord::TrailerFixedSize + int(count) * 8)
        return false;
    record.requestId = wordAt(bytes, offset);
    record.serverProcess = wordAt(bytes, offset + 4);
    record.serverInstance = wordAt(bytes, offset + 8);
    for (int i = 0, at = offset + SessionRecord::TrailerFixedSize; i < int(count); ++i, at += 8) {
        SessionRecord::OutcomeEntry entry;
        entry.requestId = wordAt(bytes, at);
        const quint32 outcome = wordAt(bytes, at + 4);
        // Id 0 stands for no request, so an entry for it is rejected, as is any outcome other than
        // Started or Dropped, None included.
        if (entry.requestId == 0
            || (outcome != quint32(SessionRecord::Outcome::Started) && outcome != quint32(SessionRecord::Outcome::Dropped)))
            return false;
        entry.outcome = SessionRecord::Outcome(outcome);
        record.outcomes.append(entry);
    }
    return true;
}

} // namespace

QByteArray SessionRecord::toBytes() const
{
    QByteArray bytes;
    appendWord(bytes, flags);
    // Window handles carry 32 significant bits on every Windows, also in 64-bit processes.
    appendWord(bytes, quint32(window));
    bytes.append(text1.toUtf8());
    bytes.append('\0');
    bytes.append(text2.toUtf8());
    bytes.append('\0');
    appendWord(bytes, requestId);
    appendWord(bytes, serverProcess);
    appendWord(bytes, serverInstance);
    // Only the newest MaxOutcomes, so that whatever a caller put in, the reader takes it.
    const int first = qMax(0, outcomes.size() - MaxOutcomes);
    appendWord(bytes, quint32(outcomes.size() - first));
    for (int i = first; i < outcomes.size(); ++i) {
        appendWord(bytes, outcomes[i].requestId);
        appendWord(bytes, quint32(outcomes[i].outcome));
    }
    return bytes;
}

bool SessionRecord::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() < MinimumSize)
        return false;
    SessionRecord parsed;
    parsed.flags = qFromLittleEndian<quint32>(bytes.constData());
    // Sign-extended, as the system widens a 32-bit window handle.
    parsed.window = quintptr(qintptr(qFromLittleEndian<qint32>(bytes.constData() + 4)));
    int offset = 8;
    if (!readText(bytes, offset, parsed.text1) || !readText(bytes, offset, parsed.text2))
        return false;
    if (!readTrailer(bytes, offset, parsed))
        return false;
    *this = parsed;
    return true;
}

int SessionRecord::sizeWithFullTable() const
{
    // Two header words (8 bytes), each text with its NUL, and the largest trailer, so the size
    // check still holds however many outcomes are added later.
    return 8 + text1.toUtf8().size() + 1 + text2.toUtf8().size() + 1 + MaxTrailerSize;
}

void SessionRecord::clearRequest()
{
    flags &= ~quint32(F_NoShutdown);
    text1.clear();
    text2.clear();
    requestId = 0;
}

void SessionRecord::addOutcome(quint32 id, Outcome outcome)
{
    if (id == 0 || outcome == Outcome::None)
        return;
    // Removing an earlier entry for the same id keeps one outcome per id; the loop then frees
    // space from the oldest end.
    takeOutcome(id);
    while (outcomes.size() >= MaxOutcomes)
        outcomes.removeFirst();
    outcomes.append(OutcomeEntry{id, outcome});
}

SessionRecord::Outcome SessionRecord::takeOutcome(quint32 id)
{
    for (int i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].requestId == id) {
            const Outcome outcome = outcomes[i].outcome;
            outcomes.removeAt(i);
            return outcome;
        }
    }
    return Outcome::None;
}

bool SessionRecord::textsAreWritable() const
{
    // A QString can hold U+0000; written as UTF-8, that character would end the text early when it
    // is read back.
    return !text1.contains(QChar(0)) && !text2.contains(QChar(0));
}

bool SessionRecord::operator==(const SessionRecord& other) const
{
    return flags == other.flags && window == other.window && text1 == other.text1 && text2 == other.text2
        && requestId == other.requestId && serverProcess == other.serverProcess
        && serverInstance == other.serverInstance && outcomes == other.outcomes;
}
