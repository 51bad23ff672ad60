#pragma once
// The one record of the session registry's segment: flags, the serving instance's session window,
// the two texts of a launch request and a trailer that tells each joiner what became of its own
// request. Serialised little-endian:
//
//   flags (4 bytes), window (4 bytes), text 1 as UTF-8 and a NUL, text 2 as UTF-8 and a NUL,
//   then the trailer, four-byte words:
//     request id       who wrote the pending request (0: none, or a writer that gave none)
//     server process   the serving process's id (0: not known)
//     server instance  a random id the serving registry picked when it created or took over
//                      the record; tells that registry its record from a successor's
//     outcome count    0..MaxOutcomes
//     count × (request id, outcome)   the most recent outcomes, oldest first
//
// A record that ends after text 2's NUL has an empty trailer.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

class SessionRecord {
public:
    enum Flag : quint32 {
        F_TSRegistry = 1,  // created by an instance in the control's own RemoteApp mode
        F_OwnRegistry = 2, // created by an instance in the own seamless mode
        F_Shutdown = 4,    // the serving instance is going away: hand nothing over
        F_NoShutdown = 8,  // a request is pending: the serving instance must take it first
    };
    // What the serving instance did with a request it served.
    enum class Outcome : quint32 {
        None = 0,    // not served (yet), or its outcome was read already
        Started = 1, // the program was started or handed to the plug-in
        Dropped = 2, // it could not be started: its joiner connects on its own
    };
    struct OutcomeEntry {
        quint32 requestId = 0;
        Outcome outcome = Outcome::None;
        bool operator==(const OutcomeEntry& other) const
        {
            return requestId == other.requestId && outcome == other.outcome;
        }
    };
    // A joiner that polls slowly still finds its outcome after this many later requests.
    static constexpr int MaxOutcomes = 16;

    static constexpr int MinimumSize = 10; // two words and two terminators
    static constexpr int TrailerFixedSize = 16;
    static constexpr int MaxTrailerSize = TrailerFixedSize + MaxOutcomes * 8;

    quint32 flags = 0;
    quintptr window = 0; // the serving instance's session window, 0 until published
    QString text1;       // the launch request; empty when none is pending
    QString text2;       // a second text of the request, may be empty
    quint32 requestId = 0;
    quint32 serverProcess = 0;
    quint32 serverInstance = 0;
    QVector<OutcomeEntry> outcomes;

    QByteArray toBytes() const;
    // False for fewer than MinimumSize bytes, a text's terminator missing, or a trailer that is
    // cut short, too long or holds an unknown outcome.
    bool fromBytes(const QByteArray& bytes);
    // The size of this record's bytes once the outcome table is full: a request is written only
    // when it still fits then.
    int sizeWithFullTable() const;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    // F_NoShutdown holds the server back only for a request it can take: the flag with an empty
    // text 1 (a joiner that ended half-way, or any process of the session writing the record) is
    // no request, or it would keep the session from ending and every joiner waiting.
    bool hasPendingRequest() const { return has(F_NoShutdown) && !text1.isEmpty(); }
    bool hasStaleNoShutdown() const { return has(F_NoShutdown) && text1.isEmpty(); }
    // Removes the pending request (texts, F_NoShutdown and its id); the rest stays.
    void clearRequest();
    // Records what became of requestId, dropping the oldest outcome when the table is full.
    void addOutcome(quint32 id, Outcome outcome);
    // The outcome of id, removed from the table; None when the table has none.
    Outcome takeOutcome(quint32 id);
    // A text with a NUL cannot be read back as the same text.
    bool textsAreWritable() const;

    bool operator==(const SessionRecord& other) const;
    bool operator!=(const SessionRecord& other) const { return !(*this == other); }
};
