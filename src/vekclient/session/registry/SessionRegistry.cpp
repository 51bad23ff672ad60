#include "session/registry/SessionRegistry.h"

#include "app/log/LogCategory.h"
#include "session/registry/SessionKey.h"
#include "session/registry/SessionLock.h"
#include "session/registry/SessionSegment.h"

#include <QRandomGenerator>

#include <windows.h>

namespace {

// Attach and create are both tried under the shared lock, so a creator and a joiner cannot both
// miss each other; a mapping that appears anyway (a process outside the lock) is attached again.
constexpr int OpenAttempts = 3;

class Deadline {
public:
    explicit Deadline(unsigned long ms) : end_(GetTickCount64() + ms) {}
    bool passed() const { return GetTickCount64() >= end_; }

private:
    ULONGLONG end_;
};

QString windowText(quintptr window)
{
    return QStringLiteral("0x") + QString::number(qulonglong(window), 16);
}

// Request and server instance ids: random, so that no two clients pick the same one by chance of
// their start, and never 0 (no id).
quint32 newId()
{
    quint32 id = 0;
    while (id == 0)
        id = QRandomGenerator::system()->generate();
    return id;
}

bool processIsGone(quint32 processId)
{
    if (processId == 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process; denied means it runs
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The serving process crashed, was killed, or its session window is gone (a window handle of
// another process now means the old one is gone too): nobody takes requests from this record.
bool serverIsGone(const SessionRecord& record)
{
    if (processIsGone(record.serverProcess))
        return true;
    if (!record.window)
        return false;
    const HWND window = reinterpret_cast<HWND>(record.window);
    if (!IsWindow(window))
        return true;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return record.serverProcess != 0 && owner != record.serverProcess;
}

} // namespace

// The object's own mutex, taken with a time-out longer than any one operation can last; the
// serving side (NoWait) does not wait for it.
class SessionRegistry::ObjectLock {
public:
    enum Wait { WaitForIt, NoWait };
    explicit ObjectLock(SessionRegistry& registry, Wait wait = WaitForIt)
        : mutex_(registry.mutex_), held_(mutex_.tryLock(wait == NoWait ? 0 : int(registry.objectLockTimeoutMs())))
    {
        if (!held_)
            qDebug() << LogRemoteAppHost << "Registry is busy";
    }
    ~ObjectLock()
    {
        if (held_)
            mutex_.unlock();
    }
    explicit operator bool() const { return held_; }

private:
    QMutex& mutex_;
    bool held_;
};

// The shared lock, held for one read-modify-write of the record, and the record read under it: no
// other process changes the record between this read and the write that follows.
class SessionRegistry::LockedRecord {
public:
    // lockWaitMs: how long to wait for the lock; the serving side passes 0.
    explicit LockedRecord(SessionRegistry& registry) : LockedRecord(registry, registry.timing_.lockTimeoutMs) {}
    LockedRecord(SessionRegistry& registry, unsigned long lockWaitMs)
        : registry_(registry), held_(*registry.lock_, lockWaitMs)
    {
        if (!held_.held()) {
            if (lockWaitMs)
                qDebug() << LogRemoteAppHost << "Could not get lock for reading";
        } else {
            valid_ = registry.readRecord(record);
        }
    }
    explicit operator bool() const { return valid_; }
    // The lock is held by another process or thread (as opposed to a record that cannot be read).
    bool busy() const { return !held_.held(); }
    bool write(const SessionRecord& changed) { return registry_.writeRecord(changed); }

    SessionRecord record;

private:
    SessionRegistry& registry_;
    SessionLockGuard held_;
    bool valid_ = false;
};

SessionRegistry& SessionRegistry::instance()
{
    static SessionRegistry registry;
    return registry;
}

SessionRegistry::SessionRegistry() = default;

SessionRegistry::~SessionRegistry()
{
    detach();
}

void SessionRegistry::setTiming(const Timing& timing)
{
    ObjectLock guard(*this);
    if (guard)
        timing_ = timing;
}

unsigned long SessionRegistry::objectLockTimeoutMs() const
{
    return timing_.pendingWaitMs + timing_.deliveryWaitMs + 4 * timing_.lockTimeoutMs + 1000;
}

bool SessionRegistry::readRecord(SessionRecord& record)
{
    QByteArray bytes;
    if (!segment_->readRecordBytes(bytes)) {
        qDebug() << LogRemoteAppHost << "Invalid record size";
        return false;
    }
    if (!record.fromBytes(bytes)) {
        qDebug() << LogRemoteAppHost << "error decoding from byte array";
        return false;
    }
    return true;
}

bool SessionRegistry::writeRecord(const SessionRecord& record)
{
    if (!segment_->writeRecordBytes(record.toBytes())) {
        qDebug() << LogRemoteAppHost << "Could not write record";
        return false;
    }
    return true;
}

int SessionRegistry::open(const QString& key, const SessionRecord& request, bool ownMode, quintptr& window)
{
    ObjectLock guard(*this);
    if (!guard)
        return Failed;
    if (segment_)
        return AlreadyOpen;
    const quintptr publish = window;
    // Kept in every case from here on, so that a later open answers AlreadyOpen.
    segment_.reset(new SessionSegment(key));
    lock_.reset(new SessionLock(sessionLockName(key)));
    ownMode_ = ownMode;

    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        SessionLockGuard held(*lock_, timing_.lockTimeoutMs);
        if (!held.held()) {
            qDebug() << LogRemoteAppHost << "Could not get lock for opening";
            return Failed;
        }
        if (segment_->attach())
            break;
        switch (segment_->create()) {
        case SessionSegment::CreateResult::Created: {
            SessionRecord initial;
            initial.flags = ownMode ? SessionRecord::F_OwnRegistry : SessionRecord::F_TSRegistry;
            initial.window = publish;
            initial.serverProcess = GetCurrentProcessId();
            initial.serverInstance = newId();
            if (!writeRecord(initial))
                return Failed;
            instance_ = initial.serverInstance;
            isServer_ = true;
            qDebug() << LogRemoteAppHost << "Created session registry" << key;
            return Created;
        }
        case SessionSegment::CreateResult::AlreadyExists:
            qDebug() << LogRemoteAppHost << "Shared memory appeared meanwhile, attaching again";
            continue;
        case SessionSegment::CreateResult::Failed:
            qDebug() << LogRemoteAppHost << "Could not create shared memory" << segment_->errorString();
            return Failed;
        }
    }
    if (!segment_->isAttached()) {
        qDebug() << LogRemoteAppHost << "Could not create shared memory";
        return Failed;
    }
    return join(request, publish, window);
}

int SessionRegistry::join(const SessionRecord& request, quintptr publish, quintptr& window)
{
    if (request.text1.isEmpty() || !request.textsAreWritable()) {
        qDebug() << LogRemoteAppHost << "Request cannot be handed over (empty or holds a NUL)";
        return Failed;
    }
    const quint32 id = newId();
    // 1. Wait until no other joiner's request is pending, then write ours.
    const Deadline pendingDeadline(timing_.pendingWaitMs);
    bool waitLogged = false;
    for (;;) {
        {
            LockedRecord locked(*this);
            if (!locked)
                return Failed;
            const SessionRecord& current = locked.record;
            // A user who cancelled the wait gets no connection from a take-over either.
            if (serverIsGone(current))
                return joinCancelled_ ? int(Failed) : takeOver(locked, publish);
            if (current.has(SessionRecord::F_Shutdown)) {
                qDebug() << LogRemoteAppHost << "start not possible - F_Shutdown set";
                return Failed;
            }
            if (!current.hasPendingRequest()) {
                if (current.hasStaleNoShutdown())
                    qDebug() << LogRemoteAppHost << "Pending flag without a request - not waiting for it";
                // The server's fields and the other joiners' outcomes stay as they are.
                SessionRecord written = current;
                written.flags = (request.flags & ~quint32(SessionRecord::F_Shutdown)) | SessionRecord::F_NoShutdown;
                written.text1 = request.text1;
                written.text2 = request.text2;
                written.requestId = id;
                if (written.sizeWithFullTable() > SessionSegment::MaxRecordSize) {
                    qDebug() << LogRemoteAppHost << "Request too long to hand over";
                    return Failed;
                }
                window = current.window;
                if (!locked.write(written))
                    return Failed;
                break;
            }
            if (!waitLogged) {
                qDebug() << LogRemoteAppHost << "Waiting until the pending request was taken";
                waitLogged = true;
            }
        }
        if (pendingDeadline.passed() || joinCancelled_) {
            qDebug() << LogRemoteAppHost
                     << (joinCancelled_ ? "Hand-over cancelled" : "Another request is still pending");
            return Failed;
        }
        Sleep(timing_.pollMs);
    }
    // Said once the request is in the record and the lock is free again: whoever acts on this line
    // (the server's own leaving, a reader of the record) finds the request there.
    qDebug() << LogRemoteAppHost << "Got hwndServer:" << windowText(window);

    // 2. Wait for this request's own outcome. A request not yet served is taken back when the wait
    //    ends, since this process then connects on its own and the launch must not happen twice.
    const Deadline deliveryDeadline(timing_.deliveryWaitMs);
    for (;;) {
        Sleep(timing_.pollMs);
        LockedRecord locked(*this);
        const bool timedOut = deliveryDeadline.passed() || joinCancelled_;
        SessionRecord& current = locked.record;
        if (!locked) {
            if (timedOut) {
                qDebug() << LogRemoteAppHost << "Request state unreadable - connecting separately";
                return Failed;
            }
            continue;
        }
        const SessionRecord::Outcome outcome = current.takeOutcome(id);
        if (outcome != SessionRecord::Outcome::None) {
            // Read: its place in the table is free for later requests.
            locked.write(current);
            if (outcome == SessionRecord::Outcome::Started) {
                qDebug() << LogRemoteAppHost << "Request taken by the running instance";
                return Joined;
            }
            qDebug() << LogRemoteAppHost << "Request could not be started by the running instance - connecting separately";
            return Failed;
        }
        if (current.requestId != id || !current.hasPendingRequest()) {
            // Taken off the record with no outcome of its own: whatever happened to it, it did not
            // start there.
            qDebug() << LogRemoteAppHost << "Request left the record without an outcome - connecting separately";
            return Failed;
        }
        if (timedOut || (current.has(SessionRecord::F_Shutdown) && !serverIsGone(current))) {
            current.clearRequest();
            locked.write(current);
            qDebug() << LogRemoteAppHost << "Request was not taken - connecting separately";
            return Failed;
        }
        if (serverIsGone(current))
            return takeOver(locked, publish);
    }
}

int SessionRegistry::takeOver(LockedRecord& locked, quintptr publish)
{
    qDebug() << LogRemoteAppHost << "Serving client is gone - taking the registry over";
    // Outcomes stay: a joiner of the gone server may not have read its own yet. A request pending
    // there has no server; its joiner finds it gone without an outcome and connects on its own.
    SessionRecord own = locked.record;
    own.clearRequest();
    own.flags = ownMode_ ? SessionRecord::F_OwnRegistry : SessionRecord::F_TSRegistry;
    own.window = publish;
    own.serverProcess = GetCurrentProcessId();
    own.serverInstance = newId();
    if (!locked.write(own))
        return Failed;
    instance_ = own.serverInstance;
    isServer_ = true;
    return Created;
}

bool SessionRegistry::ownsRecord(const SessionRecord& record) const
{
    return record.serverProcess == GetCurrentProcessId() && record.serverInstance == instance_;
}

bool SessionRegistry::setServerWindow(quintptr window)
{
    ObjectLock guard(*this, ObjectLock::NoWait);
    if (!guard || !isServer_ || !segment_)
        return false;
    LockedRecord locked(*this, 0);
    if (!locked) {
        if (locked.busy())
            qDebug() << LogRemoteAppHost << "Registry busy - server window not yet published";
        return false;
    }
    if (!stillServing(locked.record))
        return false;
    qDebug() << LogRemoteAppHost << "Set server window" << windowText(window);
    locked.record.window = window;
    return locked.write(locked.record);
}

bool SessionRegistry::stillServing(const SessionRecord& record)
{
    if (ownsRecord(record))
        return true;
    qDebug() << LogRemoteAppHost << "The registry was taken over by another client";
    isServer_ = false;
    return false;
}

SessionRegistry::ServeResult SessionRegistry::serveRequest(const std::function<Delivery(const SessionRecord&)>& deliver)
{
    ObjectLock guard(*this, ObjectLock::NoWait);
    if (!guard)
        return ServeResult::Busy;
    if (!isServer_ || shuttingDown_ || !segment_)
        return ServeResult::Failed;
    LockedRecord locked(*this, 0);
    if (!locked)
        return locked.busy() ? ServeResult::Busy : ServeResult::Failed;
    if (!stillServing(locked.record))
        return ServeResult::Failed;
    if (locked.record.hasStaleNoShutdown()) {
        qDebug() << LogRemoteAppHost << "Clearing a pending flag without a request";
        locked.record.clearRequest();
        locked.write(locked.record);
        return ServeResult::NoRequest;
    }
    if (locked.record.text1.isEmpty())
        return ServeResult::NoRequest;
    const Delivery delivery = deliver(locked.record);
    if (delivery == Delivery::Later)
        return ServeResult::Later;
    SessionRecord cleared = locked.record;
    const quint32 served = cleared.requestId;
    cleared.clearRequest();
    cleared.flags = 0;
    // Its joiner reads this outcome, and only its own: another joiner's never answers for it.
    cleared.addOutcome(served, delivery == Delivery::Delivered ? SessionRecord::Outcome::Started
                                                               : SessionRecord::Outcome::Dropped);
    if (delivery == Delivery::Failed) {
        qDebug() << LogRemoteAppHost << "Request could not be started - dropped";
        locked.write(cleared);
        return ServeResult::NotDelivered;
    }
    if (!locked.write(cleared)) {
        // Started but not confirmed: the joiner would connect as well and start it twice. The
        // record is in memory this process mapped, so this only fails for a damaged segment.
        qDebug() << LogRemoteAppHost << "Request started but could not be marked as taken";
        return ServeResult::Failed;
    }
    return ServeResult::Delivered;
}

bool SessionRegistry::takeRequest(SessionRecord& request)
{
    return serveRequest([&request](const SessionRecord& pending) {
               request = pending;
               return Delivery::Delivered;
           }) == ServeResult::Delivered;
}

bool SessionRegistry::announceShutdown(Announcement* outcome)
{
    Announcement result = Announcement::Failed;
    bool announced = false;
    {
        ObjectLock guard(*this, ObjectLock::NoWait);
        if (guard && (!isServer_ || !segment_)) {
            result = Announcement::NotServer;
        } else if (guard) {
            LockedRecord locked(*this, 0);
            if (locked && !stillServing(locked.record)) {
                result = Announcement::NotServer;
            } else if (locked && locked.record.hasPendingRequest()) {
                qDebug() << LogRemoteAppHost << "Could not announce shutdown - F_NoShutdown set";
                result = Announcement::RequestPending;
            } else if (locked) {
                qDebug() << LogRemoteAppHost << "Announcing shutdown";
                locked.record.flags = (locked.record.flags | SessionRecord::F_Shutdown) & ~quint32(SessionRecord::F_NoShutdown);
                shuttingDown_ = true;
                announced = locked.write(locked.record);
                if (announced)
                    result = Announcement::Announced;
            } else if (locked.busy()) {
                qDebug() << LogRemoteAppHost << "Registry busy - shutdown not announced yet";
            }
        }
    }
    if (outcome)
        *outcome = result;
    return announced;
}

void SessionRegistry::markShutdownOnLeaving()
{
    // A waiting joiner holds the lock for a moment each time it looks at the record: leaving
    // waits that long rather than leave the joiner waiting out its whole delivery time. A lock
    // held for longer is left to the joiner's deadline, as before.
    constexpr unsigned long kLeavingLockWaitMs = 1000;
    LockedRecord locked(*this, kLeavingLockWaitMs);
    if (!locked) {
        // A joiner whose request stays pending takes it back at its own deadline.
        qDebug() << LogRemoteAppHost << "Could not mark the shutdown on leaving";
        return;
    }
    // A client that took the key over serves it now: its record is not this one's to mark.
    if (!stillServing(locked.record))
        return;
    // A request still pending now is taken back by its joiner, which connects on its own.
    qDebug() << LogRemoteAppHost << "Announcing shutdown on leaving";
    locked.record.flags |= SessionRecord::F_Shutdown;
    locked.write(locked.record);
}

bool SessionRegistry::detach()
{
    // Only this process's threads take the object's mutex: detach waits for it, so that it
    // always leaves.
    ObjectLock guard(*this);
    if (!guard)
        return true;
    if (isServer_ && !shuttingDown_ && segment_ && segment_->isAttached())
        markShutdownOnLeaving();
    segment_.reset();
    lock_.reset();
    isServer_ = false;
    instance_ = 0;
    shuttingDown_ = false;
    return true;
}
