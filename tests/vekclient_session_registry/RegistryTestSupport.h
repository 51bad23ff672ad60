#pragma once
// Keys no other test (or test run) uses at the same time, raw access to a key's segment for
// checks and for writing what a well-behaved client never would, and a real window for a serving
// registry to publish (a joiner takes a published window that does not exist for a gone server).
#include "session/registry/SessionKey.h"
#include "session/registry/SessionRecord.h"
#include "session/registry/SessionSegment.h"

#include <QSharedMemory>
#include <QtEndian>

#include <windows.h>

inline SessionKeyParts uniqueKeyParts(const char* what)
{
    static LONG counter = 0;
    SessionKeyParts parts;
    parts.ownMode = true;
    parts.server = QStringLiteral("%1-%2-%3.test").arg(QLatin1String(what)).arg(GetCurrentProcessId())
                       .arg(InterlockedIncrement(&counter));
    parts.port = 3389;
    parts.userName = QStringLiteral("CORP\\alice");
    parts.gateway = QStringLiteral("gw.example.test");
    return parts;
}

inline QString uniqueKey(const char* what)
{
    return sessionKey(uniqueKeyParts(what));
}

class RawSegment {
public:
    explicit RawSegment(const QString& key) { memory_.setNativeKey(sessionSegmentName(key)); }
    bool attach() { return memory_.attach(QSharedMemory::ReadWrite); }

    QByteArray bytes() const { return QByteArray(static_cast<const char*>(memory_.constData()), SessionSegment::SegmentSize); }
    void setBytes(const QByteArray& bytes) { memcpy(memory_.data(), bytes.constData(), size_t(bytes.size())); }
    void setCount(qint32 count) { qToLittleEndian(count, memory_.data()); }
    void setRecord(const SessionRecord& record)
    {
        const QByteArray serialised = record.toBytes();
        setCount(serialised.size());
        memcpy(static_cast<char*>(memory_.data()) + 4, serialised.constData(), size_t(serialised.size()));
    }
    SessionRecord record() const
    {
        const qint32 count = qFromLittleEndian<qint32>(memory_.constData());
        SessionRecord parsed;
        parsed.fromBytes(QByteArray(static_cast<const char*>(memory_.constData()) + 4, count));
        return parsed;
    }

private:
    QSharedMemory memory_;
};

// A message-only window of this thread, destroyed with the object (or earlier by destroy).
class TestWindow {
public:
    TestWindow()
        : window_(CreateWindowExW(0, L"STATIC", L"registry test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr))
    {
    }
    ~TestWindow() { destroy(); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    quintptr handle() const { return reinterpret_cast<quintptr>(window_); }
    void destroy()
    {
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }

private:
    HWND window_;
};
