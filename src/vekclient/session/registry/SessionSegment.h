#pragma once
// The registry's shared-memory segment: 4104 bytes, a count word and up to 4100 bytes of the
// serialised record. Reads and writes are bounded by the segment whatever the count word says,
// since every client process can write it. Callers hold the key's SessionLock around them.
#include <QByteArray>
#include <QSharedMemory>
#include <QString>

class SessionSegment {
public:
    static constexpr int SegmentSize = 4104;
    static constexpr int MaxRecordSize = SegmentSize - 4;

    explicit SessionSegment(const QString& key);
    SessionSegment(const SessionSegment&) = delete;
    SessionSegment& operator=(const SessionSegment&) = delete;

    enum class CreateResult { Created, AlreadyExists, Failed };
    bool attach();
    CreateResult create();
    bool isAttached() const { return memory_.isAttached(); }
    QString errorString() const { return memory_.errorString(); }

    // False when not attached or the count word lies outside 0..MaxRecordSize.
    bool readRecordBytes(QByteArray& bytes) const;
    // False when not attached or the bytes do not fit.
    bool writeRecordBytes(const QByteArray& bytes);

private:
    // The key is given as the native name: a Qt key would make create and attach take Qt's own
    // semaphore, which waits without a time-out.
    QSharedMemory memory_;
};
