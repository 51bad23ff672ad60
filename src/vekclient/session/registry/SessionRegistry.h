#pragma once
// The rendezvous between client processes for one server: the first process for a key creates the
// segment and serves; later processes hand their launch request to it and end. The serving process
// polls for requests (takeRequest) and announces its shutdown, after which nothing is handed over.
//
// A joining process reports success only once the serving process has started its own request:
// each request carries an id its joiner picked, and the serving process notes in the record what
// became of the request it served (started or dropped). A joiner goes by its own outcome only; a
// request that left the record without one (taken back, or the record taken over) counts as not
// handed over. A request that the server never takes (it stopped polling) is taken back at the
// joiner's deadline, so no launch is lost and none starts twice. Only one request is pending at a
// time; a second joiner waits until the first one left the record.
//
// A serving process that is gone (its process ended, or its published window no longer exists)
// serves nobody, whatever its record says: the next joiner takes the key over and serves it.
#include "session/registry/SessionRecord.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class SessionLock;
class SessionSegment;

class SessionRegistry {
public:
    enum OpenResult {
        Created = 0,     // this process serves the key
        Joined = 1,      // the request was taken by the serving process
        AlreadyOpen = 2, // this object already holds a segment
        Failed = 3,      // not handed over: the caller connects on its own
    };
    enum class Announcement { Announced, RequestPending, NotServer, Failed };
    // What the serving process's delivery did with a pending request.
    enum class Delivery {
        Delivered, // the program was started or handed to the plug-in
        Later,     // the session cannot start it yet: the request stays pending
        Failed,    // it could not be started: the request is dropped
    };
    enum class ServeResult {
        Delivered,    // started and taken: its joiner ends
        Later,        // still pending
        NotDelivered, // dropped: its joiner connects on its own
        NoRequest,
        Busy,         // another process or thread holds a lock: try again at the next poll
        Failed,       // not the server, shutting down, or the record unreadable
    };

    struct Timing {
        unsigned long lockTimeoutMs = 5000;    // one take of the shared lock
        unsigned long pendingWaitMs = 15000;   // until another joiner's request was taken
        unsigned long deliveryWaitMs = 15000;  // until the server took this joiner's request
        unsigned long pollMs = 50;
    };

    static SessionRegistry& instance();

    SessionRegistry();
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // window: in, the handle the creator publishes (0 until the session window exists); out, after
    // Joined, the serving process's session window.
    int open(const QString& key, const SessionRecord& request, bool ownMode, quintptr& window);
    // The serving side's operations (setServerWindow, serveRequest, takeRequest, announceShutdown,
    // detach) run on the session window's thread: they never wait for a lock. A lock held
    // elsewhere makes them fail at once, and the window tries again at its next tick.
    bool setServerWindow(quintptr window);
    // Hands the pending request to deliver and records its outcome for its joiner: started when
    // deliver answers Delivered, dropped when it answers Failed. deliver runs with the shared lock
    // held, so a joiner cannot take its request back between the start and the outcome that
    // confirms it; it must not call this registry.
    ServeResult serveRequest(const std::function<Delivery(const SessionRecord&)>& deliver);
    // serveRequest whose delivery is the copy into request.
    bool takeRequest(SessionRecord& request);
    // outcome (optional) tells a pending request apart from "not the server" and from failures.
    bool announceShutdown(Announcement* outcome = nullptr);
    bool isServer() const { return isServer_.load(); }
    // The mode of the key this object opened: requests in its segment have that mode's form (a
    // connection file in the own mode, a command line in TS RemoteApp).
    bool ownModeKey() const { return ownMode_; }
    // Ends the waits of an open that is handing a request over, from any thread: a request not yet
    // taken is taken back and open answers Failed; one already taken still answers Joined.
    void cancelJoin() { joinCancelled_ = true; }
    // Leaves the registry; a serving process first marks the segment as shutting down, since
    // joined processes may keep it alive after this one stopped polling. Always true.
    bool detach();

    void setTiming(const Timing& timing);

private:
    class ObjectLock;
    class LockedRecord;

    int join(const SessionRecord& request, quintptr publish, quintptr& window);
    // Makes the record this process's own (the caller found its server gone): answers Created.
    int takeOver(LockedRecord& locked, quintptr publish);
    // The record names this object as its server (not a successor that took the key over).
    bool ownsRecord(const SessionRecord& record) const;
    // ownsRecord; when another client took the key over, this object stops serving it.
    bool stillServing(const SessionRecord& record);
    // Both with the shared lock held (LockedRecord).
    bool readRecord(SessionRecord& record);
    bool writeRecord(const SessionRecord& record);
    void markShutdownOnLeaving();
    unsigned long objectLockTimeoutMs() const;

    QMutex mutex_;
    std::unique_ptr<SessionSegment> segment_;
    std::unique_ptr<SessionLock> lock_;
    std::atomic<bool> isServer_{false};
    quint32 instance_ = 0; // the server instance id this object wrote into the record
    std::atomic<bool> joinCancelled_{false};
    bool shuttingDown_ = false;
    bool ownMode_ = false;
    Timing timing_;
};
