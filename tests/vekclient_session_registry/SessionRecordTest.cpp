// The record's byte form and the registry key, without any shared memory.
#include "session/registry/SessionKey.h"
#include "session/registry/SessionRecord.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <initializer_list>

namespace {

// The size is passed because the test data holds NUL bytes, where a plain C string would stop at
// the first one.
QByteArray bytesOf(const char* data, int size) { return QByteArray(data, size); }

// Each value becomes four little-endian bytes, the form of the record's words: 2 becomes 02 00 00
// 00.
QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    for (quint32 value : values) {
        char word[4];
        qToLittleEndian(value, word);
        bytes.append(word, 4);
    }
    return bytes;
}

TEST(SessionRecord, SerialisesWordsTwoTerminatedTextsAndTheTrailerInOrder)
{
    SessionRecord record;
    record.flags = SessionRecord::F_NoShutdown | SessionRecord::F_OwnRegistry;
    record.window = 0x00012345;
    record.text1 = QStringLiteral("C:\\Program Files\\App\\app.exe");
    record.text2 = QString::fromUtf8("D:\\Arbeit\\\xc3\xa4");
    record.requestId = 0xA1B2C3D4;
    record.serverProcess = 0x1234;
    record.serverInstance = 0x0BADF00D;
    record.addOutcome(7, SessionRecord::Outcome::Started);
    record.addOutcome(9, SessionRecord::Outcome::Dropped);
    const QByteArray bytes = record.toBytes();
    // The flags word, then the window word 45 23 01 00 (0x00012345), each text in UTF-8 with a NUL
    // after it, and the trailer: request id, server process, server instance, the outcome count 2,
    // and one id/outcome pair per outcome, so Started is written as 1 and Dropped as 2.
    const QByteArray expected = bytesOf("\x0a\x00\x00\x00\x45\x23\x01\x00", 8) + record.text1.toUtf8() + '\0'
                              + QByteArray("D:\\Arbeit\\\xc3\xa4") + '\0'
                              + words({0xA1B2C3D4, 0x1234, 0x0BADF00D, 2, 7, 1, 9, 2});
    EXPECT_EQ(bytes, expected);

    SessionRecord parsed;
    ASSERT_TRUE(parsed.fromBytes(bytes));
    EXPECT_EQ(parsed, record);
}

TEST(SessionRecord, ParsesOnlyCompleteRecords)
{
    // Eight zero bytes for the flags and window words, then "ab" and "cd", each with its
    // terminator, 14 bytes in all.
    const QByteArray texts = bytesOf("\0\0\0\0\0\0\0\0ab\0cd\0", 14);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool parses;
        QString text1, text2;
    };
    // A record parses only with both words and both terminators, followed by either nothing or a
    // whole trailer: three words, a count no larger than the table, and exactly that many
    // id/outcome pairs. Nine bytes fail because the two words and two terminators take ten.
    const Case cases[] = {
        {"nine bytes", bytesOf("\0\0\0\0\0\0\0\0\0", 9), false, {}, {}},
        {"two words, two terminators", bytesOf("\0\0\0\0\0\0\0\0\0\0", 10), true, {}, {}},
        {"text 1 without terminator", bytesOf("\0\0\0\0\0\0\0\0abcdef", 14), false, {}, {}},
        {"text 2 without terminator", bytesOf("\0\0\0\0\0\0\0\0ab\0cd", 13), false, {}, {}},
        {"both texts, no trailer", texts, true, QStringLiteral("ab"), QStringLiteral("cd")},
        {"trailer with no outcome", texts + words({5, 6, 7, 0}), true, QStringLiteral("ab"), QStringLiteral("cd")},
        {"trailer with one outcome", texts + words({5, 6, 7, 1, 5, 2}), true, QStringLiteral("ab"), QStringLiteral("cd")},
        {"a few bytes after text 2", texts + "zz", false, {}, {}},
        {"trailer cut short", texts + words({5, 6, 7}), false, {}, {}},
        {"fewer outcomes than counted", texts + words({5, 6, 7, 2, 5, 2}), false, {}, {}},
        {"more bytes than counted", texts + words({5, 6, 7, 0, 1}), false, {}, {}},
        {"count above the table's size", texts + words({5, 6, 7, 17}), false, {}, {}},
        {"count of 2^30, bytes for none", texts + words({5, 6, 7, 0x40000000}), false, {}, {}},
        {"unknown outcome", texts + words({5, 6, 7, 1, 5, 3}), false, {}, {}},
        {"outcome of id 0", texts + words({5, 6, 7, 1, 0, 1}), false, {}, {}},
    };
    for (const Case& c : cases) {
        SessionRecord record;
        // A value set before the parse shows whether a failed parse left the record as it was.
        record.text1 = QStringLiteral("unchanged");
        EXPECT_EQ(record.fromBytes(c.bytes), c.parses) << c.name;
        if (c.parses) {
            EXPECT_EQ(record.text1, c.text1) << c.name;
            EXPECT_EQ(record.text2, c.text2) << c.name;
        } else {
            EXPECT_EQ(record.text1, QStringLiteral("unchanged")) << c.name << ": a failed parse changes nothing";
        }
    }
    SessionRecord withTrailer;
    ASSERT_TRUE(withTrailer.fromBytes(texts + words({5, 6, 7, 1, 5, 2})));
    EXPECT_EQ(withTrailer.requestId, 5u);
    EXPECT_EQ(withTrailer.serverProcess, 6u);
    EXPECT_EQ(withTrailer.serverInstance, 7u);
    // Outcome word 2 for id 5 reads back as Dropped, matching the byte form checked above.
    EXPECT_EQ(withTrailer.takeOutcome(5), SessionRecord::Outcome::Dropped);
}

TEST(SessionRecord, WindowWordIsSignExtended)
{
    SessionRecord record;
    // Flags 04 00 07 00 are read as 0x00070004, bits beyond the named flags kept. The window word
    // fe ff ff ff is -2 as a signed word, widened to -2 in quintptr. The two NULs are the empty
    // texts.
    ASSERT_TRUE(record.fromBytes(bytesOf("\x04\x00\x07\x00\xfe\xff\xff\xff\0\0", 10)));
    EXPECT_EQ(record.window, quintptr(qintptr(-2)));
    EXPECT_TRUE(record.has(SessionRecord::F_Shutdown));
    EXPECT_EQ(record.flags, 0x00070004u);
}

// A slow joiner finds its own outcome after later requests were served, as long as fewer than a
// table's worth came after it; each outcome is read once.
TEST(SessionRecord, OutcomeTableKeepsTheNewestAndHandsEachOutOnce)
{
    SessionRecord record;
    // Odd ids are Started and even ids Dropped; adding MaxOutcomes + 2 ids pushes out the two
    // oldest, 1 and 2.
    for (quint32 id = 1; id <= quint32(SessionRecord::MaxOutcomes) + 2; ++id)
        record.addOutcome(id, id % 2 ? SessionRecord::Outcome::Started : SessionRecord::Outcome::Dropped);
    EXPECT_EQ(record.outcomes.size(), SessionRecord::MaxOutcomes);
    EXPECT_EQ(record.takeOutcome(1), SessionRecord::Outcome::None) << "the oldest went when the table was full";
    EXPECT_EQ(record.takeOutcome(2), SessionRecord::Outcome::None);
    EXPECT_EQ(record.takeOutcome(3), SessionRecord::Outcome::Started);
    EXPECT_EQ(record.takeOutcome(3), SessionRecord::Outcome::None) << "read once";
    // The newest id is MaxOutcomes + 2, and since ids 3 to 18 are what remain after dropping 1 and
    // 2, that id is 18 and even, hence Dropped.
    EXPECT_EQ(record.takeOutcome(18), SessionRecord::Outcome::Dropped);
    // Two takes left MaxOutcomes - 2 entries, and neither id 0 nor a repeated id 5 adds one.
    record.addOutcome(0, SessionRecord::Outcome::Started);
    EXPECT_EQ(record.outcomes.size(), SessionRecord::MaxOutcomes - 2) << "no outcome for id 0";
    record.addOutcome(5, SessionRecord::Outcome::Dropped);
    EXPECT_EQ(record.outcomes.size(), SessionRecord::MaxOutcomes - 2) << "a second outcome replaces the first";
    EXPECT_EQ(record.takeOutcome(5), SessionRecord::Outcome::Dropped);

    // Written with a full table, the record still fits where its size with a full table says.
    SessionRecord full;
    full.text1 = QStringLiteral("x");
    for (quint32 id = 1; id <= quint32(SessionRecord::MaxOutcomes); ++id)
        full.addOutcome(id, SessionRecord::Outcome::Started);
    // sizeWithFullTable must match the bytes a full table really writes, so a size checked against
    // it is the size written.
    EXPECT_EQ(full.toBytes().size(), full.sizeWithFullTable());
}

TEST(SessionRecord, TextsWithANulAreNotWritable)
{
    SessionRecord record;
    record.text1 = QStringLiteral("app.exe");
    EXPECT_TRUE(record.textsAreWritable());
    // A NUL would end the text early in the byte form, where each text runs up to its terminator.
    record.text2 = QString(QStringLiteral("a%1b")).arg(QChar(0));
    EXPECT_FALSE(record.textsAreWritable());
}

TEST(SessionKey, SameConnectionSameKeyAnyOtherDifferenceAnotherKey)
{
    SessionKeyParts base;
    base.ownMode = true;
    base.server = QStringLiteral("10.1.2.3");
    base.port = 3389;
    base.userName = QStringLiteral("CORP\\Alice");
    base.gateway = QStringLiteral("gw.example.com");
    const QString key = sessionKey(base);
    // The key starts with the mode's prefix, then the server and the port, separated by '|'.
    EXPECT_TRUE(key.startsWith(QLatin1String("VEK10.1.2.3|3389|"))) << key.toStdString();

    struct Variant {
        const char* name;
        void (*change)(SessionKeyParts&);
        bool sameKey;
    };
    // User name and gateway match regardless of case and surrounding blanks, and no port gives the
    // same key as port 3389; every other change gives another key.
    const Variant variants[] = {
        {"user name in other case", [](SessionKeyParts& p) { p.userName = QStringLiteral("corp\\ALICE"); }, true},
        {"gateway in other case", [](SessionKeyParts& p) { p.gateway = QStringLiteral("GW.Example.com"); }, true},
        {"no port named", [](SessionKeyParts& p) { p.port = 0; }, true},
        {"blanks around the user", [](SessionKeyParts& p) { p.userName = QStringLiteral(" CORP\\Alice "); }, true},
        {"other mode", [](SessionKeyParts& p) { p.ownMode = false; }, false},
        {"other server", [](SessionKeyParts& p) { p.server = QStringLiteral("10.1.2.4"); }, false},
        {"other port", [](SessionKeyParts& p) { p.port = 3390; }, false},
        {"other user", [](SessionKeyParts& p) { p.userName = QStringLiteral("CORP\\bob"); }, false},
        {"no user", [](SessionKeyParts& p) { p.userName.clear(); }, false},
        {"other gateway", [](SessionKeyParts& p) { p.gateway = QStringLiteral("gw2.example.com"); }, false},
        {"no gateway", [](SessionKeyParts& p) { p.gateway.clear(); }, false},
        // A separator inside a field must not make two different connections meet.
        {"separator moved between fields", [](SessionKeyParts& p) {
             // The user name now holds a '|' followed by the old gateway and the gateway is empty,
             // so joining the fields as written would rebuild the base key.
             p.userName = QStringLiteral("CORP\\Alice|gw.example.com");
             p.gateway.clear();
         }, false},
    };
    for (const Variant& v : variants) {
        SessionKeyParts parts = base;
        v.change(parts);
        EXPECT_EQ(sessionKey(parts) == key, v.sameKey) << v.name << ": " << sessionKey(parts).toStdString();
        // The segment name follows the key, so two clients meet in one segment exactly when their
        // keys are equal.
        EXPECT_EQ(sessionSegmentName(sessionKey(parts)) == sessionSegmentName(key), v.sameKey) << v.name;
    }
    SessionKeyParts ts = base;
    ts.ownMode = false;
    EXPECT_TRUE(sessionKey(ts).startsWith(QLatin1String("TS10.1.2.3|")));
}

TEST(SessionKey, ObjectNamesAreValidForTheKernel)
{
    // A key holding '%5C' in the user name, from the escaping of a backslash in the fields.
    const QString key = QStringLiteral("VEKhost|3389|corp%5Calice|");
    const QString segment = sessionSegmentName(key);
    // Windows treats a backslash in a kernel object name as a namespace separator, so the segment
    // name must hold none.
    EXPECT_FALSE(segment.contains(QLatin1Char('\\')));
    // The lock and the segment are separate named objects, so their names must differ.
    EXPECT_NE(segment, sessionLockName(key));
    EXPECT_EQ(segment, sessionSegmentName(key)) << "stable for one key";
}

} // namespace
