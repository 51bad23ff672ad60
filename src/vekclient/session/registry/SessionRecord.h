#pragma once
// The one record of the session registry's segment: flags, the serving instance's session window
// and the two texts of a launch request. Serialised little-endian: flags (4 bytes), window (4
// bytes), text 1 as UTF-8 and a NUL, text 2 as UTF-8 and a NUL.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class SessionRecord {
public:
    enum Flag : quint32 {
        F_TSRegistry = 1,  // created by an instance in the control's own RemoteApp mode
        F_OwnRegistry = 2, // created by an instance in the own seamless mode
        F_Shutdown = 4,    // the serving instance is going away: hand nothing over
        F_NoShutdown = 8,  // a request is pending: the serving instance must take it first
    };
    // The upper half of the flags counts the requests the serving instance took. A joining client
    // knows its request arrived when the count moved on after it wrote the request; the count only
    // moves in takeRequest, and only one request is pending at a time.
    static constexpr int TakeCountShift = 16;
    static constexpr quint32 TakeCountMask = 0xFFFF0000u;

    static constexpr int MinimumSize = 10; // two words and two terminators

    quint32 flags = 0;
    quintptr window = 0; // the serving instance's session window, 0 until published
    QString text1;       // the launch request; empty when none is pending
    QString text2;       // a second text of the request, may be empty

    QByteArray toBytes() const;
    // False for fewer than MinimumSize bytes or when a text's terminator is missing.
    bool fromBytes(const QByteArray& bytes);

    bool has(Flag flag) const { return (flags & flag) != 0; }
    // F_NoShutdown holds the server back only for a request it can take: the flag with an empty
    // text 1 (a joiner that ended half-way, or any process of the session writing the record) is
    // no request, or it would keep the session from ending and every joiner waiting.
    bool hasPendingRequest() const { return has(F_NoShutdown) && !text1.isEmpty(); }
    bool hasStaleNoShutdown() const { return has(F_NoShutdown) && text1.isEmpty(); }
    quint16 takeCount() const { return quint16(flags >> TakeCountShift); }
    void setTakeCount(quint16 count) { flags = (flags & ~TakeCountMask) | (quint32(count) << TakeCountShift); }
    // A text with a NUL cannot be read back as the same text.
    bool textsAreWritable() const;

    bool operator==(const SessionRecord& other) const;
    bool operator!=(const SessionRecord& other) const { return !(*this == other); }
};
