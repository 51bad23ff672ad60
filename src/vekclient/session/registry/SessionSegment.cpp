/*
 * Maps one named shared segment and moves a single length-prefixed record through it: a
 * little-endian count at offset 0 and the record's bytes from offset 4. The caller first attaches
 * to an existing mapping or creates a new one, and only then reads or writes. Both transfers
 * refuse when nothing is attached.
 */
#include "session/registry/SessionSegment.h"

#include "session/registry/SessionKey.h"

#include <QtEndian>

#include <cstring>

SessionSegment::SessionSegment(const QString& key)
{
    memory_.setNativeKey(sessionSegmentName(key));
}

bool SessionSegment::attach()
{
    if (!memory_.attach(QSharedMemory::ReadWrite))
        return false;
    // A mapping of that name but another size is nobody's registry.
    if (memory_.size() < SegmentSize) {
        memory_.detach();
        return false;
    }
    return true;
}

SessionSegment::CreateResult SessionSegment::create()
{
    if (memory_.create(SegmentSize, QSharedMemory::ReadWrite))
        return CreateResult::Created;
    // AlreadyExists is kept apart from other failures, since a segment of that name then exists to
    // attach to.
    return memory_.error() == QSharedMemory::AlreadyExists ? CreateResult::AlreadyExists : CreateResult::Failed;
}

bool SessionSegment::readRecordBytes(QByteArray& bytes) const
{
    if (!memory_.isAttached())
        return false;
    const char* base = static_cast<const char*>(memory_.constData());
    // The count is range-checked before it sizes the copy, so a count of 5000 is refused against
    // the 4100-byte limit.
    const qint32 count = qFromLittleEndian<qint32>(base);
    if (count < 0 || count > MaxRecordSize)
        return false;
    bytes = QByteArray(base + 4, count);
    return true;
}

bool SessionSegment::writeRecordBytes(const QByteArray& bytes)
{
    if (!memory_.isAttached() || bytes.size() > MaxRecordSize)
        return false;
    char* base = static_cast<char*>(memory_.data());
    qToLittleEndian<qint32>(bytes.size(), base);
    std::memcpy(base + 4, bytes.constData(), size_t(bytes.size()));
    return true;
}
