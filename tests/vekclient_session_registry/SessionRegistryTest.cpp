// The registry within one process: the creator's record, the serving side's operations on records
// that a joiner (here written raw) left, and the time-outs of the shared lock.
#include "session/registry/SessionKey.h"
#include "session/registry/SessionLock.h"
#include "session/registry/SessionRegistry.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A joiner's request as it writes it: the record read, its texts, its id and the pending flag.
SessionRecord pendingRequest(const SessionRecord& current, const char* text1, const char* text2, quint32 id = 0x5EED)
{
    SessionRecord request = current;
    request.flags |= SessionRecord::F_NoShutdown;
    request.text1 = QString::fromUtf8(text1);
    request.text2 = QString::fromUtf8(text2);
    request.requestId = id;
    return request;
}

struct Served {
    QString key = uniqueKey("inproc");
    SessionRegistry registry;
    RawSegment raw{key};

    void open(bool ownMode = true)
    {
        quintptr window = 0;
        ASSERT_EQ(registry.open(key, SessionRecord(), ownMode, window), SessionRegistry::Created);
        ASSERT_TRUE(registry.isServer());
        ASSERT_TRUE(raw.attach());
    }
};

TEST(SessionRegistry, CreatorWritesItsModeAndPublishesItsWindow)
{
    for (bool ownMode : {true, false}) {
        Served s;
        ASSERT_NO_FATAL_FAILURE(s.open(ownMode));
        SessionRecord record = s.raw.record();
        EXPECT_EQ(record.flags, ownMode ? 2u : 1u);
        EXPECT_EQ(record.window, 0u);
        EXPECT_TRUE(record.text1.isEmpty() && record.text2.isEmpty());
        EXPECT_EQ(record.serverProcess, GetCurrentProcessId());
        EXPECT_NE(record.serverInstance, 0u);
        EXPECT_EQ(record.requestId, 0u);
        EXPECT_TRUE(record.outcomes.isEmpty());

        EXPECT_TRUE(s.registry.setServerWindow(0x1234));
        EXPECT_EQ(s.raw.record().window, 0x1234u);
        EXPECT_EQ(s.raw.record().flags, ownMode ? 2u : 1u);
    }
}

TEST(SessionRegistry, SecondOpenInTheSameObjectAnswersTwoAndTouchesNothing)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    ASSERT_TRUE(s.registry.setServerWindow(0x77));
    const QByteArray before = s.raw.bytes();
    SessionRecord request;
    request.text1 = QStringLiteral("other.rdp");
    quintptr window = 5;
    EXPECT_EQ(s.registry.open(uniqueKey("other"), request, true, window), SessionRegistry::AlreadyOpen);
    EXPECT_EQ(window, 5u);
    EXPECT_EQ(s.raw.bytes(), before);
    EXPECT_TRUE(s.registry.isServer());
}

TEST(SessionRegistry, TakeRequestHandsOverAPendingRequestOnceAndRecordsItStarted)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    ASSERT_TRUE(s.registry.setServerWindow(0x99));

    SessionRecord taken;
    const QByteArray idle = s.raw.bytes();
    EXPECT_FALSE(s.registry.takeRequest(taken)) << "no request";
    EXPECT_EQ(s.raw.bytes(), idle) << "an empty text 1 leaves the record unchanged";

    s.raw.setRecord(pendingRequest(s.raw.record(), "C:\\files\\a.rdp", "second text", 41));
    ASSERT_TRUE(s.registry.takeRequest(taken));
    EXPECT_EQ(taken.text1, QStringLiteral("C:\\files\\a.rdp"));
    EXPECT_EQ(taken.text2, QStringLiteral("second text"));
    EXPECT_TRUE(taken.has(SessionRecord::F_NoShutdown));

    SessionRecord after = s.raw.record();
    EXPECT_EQ(after.flags, 0u) << "pending and mode flags cleared";
    EXPECT_EQ(after.requestId, 0u);
    EXPECT_EQ(after.takeOutcome(41), SessionRecord::Outcome::Started);
    EXPECT_EQ(after.serverProcess, GetCurrentProcessId()) << "the server's fields stay";
    EXPECT_EQ(after.window, 0x99u);
    EXPECT_TRUE(after.text1.isEmpty() && after.text2.isEmpty());
    EXPECT_FALSE(s.registry.takeRequest(taken)) << "taken once";
}

TEST(SessionRegistry, ShutdownWaitsForAPendingRequestAndThenStopsTakes)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    s.raw.setRecord(pendingRequest(s.raw.record(), "b.rdp", ""));
    const QByteArray pending = s.raw.bytes();

    SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Announced;
    EXPECT_FALSE(s.registry.announceShutdown(&outcome));
    EXPECT_EQ(outcome, SessionRegistry::Announcement::RequestPending);
    EXPECT_EQ(s.raw.bytes(), pending) << "refusal leaves the record unchanged";

    SessionRecord taken;
    ASSERT_TRUE(s.registry.takeRequest(taken));
    EXPECT_TRUE(s.registry.announceShutdown(&outcome));
    EXPECT_EQ(outcome, SessionRegistry::Announcement::Announced);
    EXPECT_TRUE(s.raw.record().has(SessionRecord::F_Shutdown));

    s.raw.setRecord(pendingRequest(s.raw.record(), "late.rdp", ""));
    EXPECT_FALSE(s.registry.takeRequest(taken)) << "nothing is taken after the announcement";
}

// A pending flag with an empty text 1 is no request: the take clears it (keeping the outcomes and
// the window) and the shutdown is not held back by it.
TEST(SessionRegistry, PendingFlagWithoutARequestIsClearedAndDoesNotHoldTheShutdown)
{
    for (bool takeFirst : {true, false}) {
        const char* name = takeFirst ? "take, then announce" : "announce at once";
        Served s;
        ASSERT_NO_FATAL_FAILURE(s.open());
        ASSERT_TRUE(s.registry.setServerWindow(0x42));
        s.raw.setRecord(pendingRequest(s.raw.record(), "counted.rdp", ""));
        SessionRecord taken;
        ASSERT_TRUE(s.registry.takeRequest(taken)) << name;
        SessionRecord stale = pendingRequest(s.raw.record(), "", "left over");
        s.raw.setRecord(stale);

        SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Failed;
        if (takeFirst) {
            EXPECT_FALSE(s.registry.takeRequest(taken)) << name << ": nothing to take";
            const SessionRecord cleared = s.raw.record();
            EXPECT_FALSE(cleared.has(SessionRecord::F_NoShutdown)) << name;
            EXPECT_EQ(cleared.outcomes.size(), 1) << name;
            EXPECT_EQ(cleared.window, 0x42u) << name;
        }
        EXPECT_TRUE(s.registry.announceShutdown(&outcome)) << name;
        EXPECT_EQ(outcome, SessionRegistry::Announcement::Announced) << name;
        const SessionRecord after = s.raw.record();
        EXPECT_TRUE(after.has(SessionRecord::F_Shutdown)) << name;
        EXPECT_FALSE(after.has(SessionRecord::F_NoShutdown)) << name;
    }
}

TEST(SessionRegistry, OnlyTheServerPublishesTakesOrAnnounces)
{
    SessionRegistry idle;
    SessionRecord taken;
    SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Announced;
    EXPECT_FALSE(idle.isServer());
    EXPECT_FALSE(idle.setServerWindow(1));
    EXPECT_FALSE(idle.takeRequest(taken));
    EXPECT_FALSE(idle.announceShutdown(&outcome));
    EXPECT_EQ(outcome, SessionRegistry::Announcement::NotServer);
    EXPECT_TRUE(idle.detach());
}

TEST(SessionRegistry, BadCountWordsAndUnterminatedRecordsAreRefusedWithoutCrashing)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    const SessionRecord good = s.raw.record();
    struct Case {
        const char* name;
        void (*poke)(RawSegment&);
    };
    const Case cases[] = {
        {"count -1", [](RawSegment& raw) { raw.setCount(-1); }},
        {"count 5000", [](RawSegment& raw) { raw.setCount(5000); }},
        {"count INT_MIN", [](RawSegment& raw) { raw.setCount(INT_MIN); }},
        {"count 9", [](RawSegment& raw) { raw.setCount(9); }},
        {"4100 bytes without a terminator", [](RawSegment& raw) {
             raw.setBytes(QByteArray(SessionSegment::SegmentSize, 'A'));
             raw.setCount(SessionSegment::MaxRecordSize);
         }},
        {"a trailer whose count runs past the segment", [](RawSegment& raw) {
             SessionRecord record;
             record.addOutcome(1, SessionRecord::Outcome::Started);
             QByteArray bytes = record.toBytes();
             bytes[bytes.size() - 12] = '\x7f'; // the count: 127 outcomes, 1 there
             raw.setBytes(QByteArray(4, '\0') + bytes);
             raw.setCount(bytes.size());
         }},
    };
    for (const Case& c : cases) {
        c.poke(s.raw);
        const QByteArray poked = s.raw.bytes();
        SessionRecord taken;
        SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Announced;
        EXPECT_FALSE(s.registry.takeRequest(taken)) << c.name;
        EXPECT_FALSE(s.registry.setServerWindow(3)) << c.name;
        EXPECT_FALSE(s.registry.announceShutdown(&outcome)) << c.name;
        EXPECT_EQ(outcome, SessionRegistry::Announcement::Failed) << c.name;
        EXPECT_EQ(s.raw.bytes(), poked) << c.name << ": nothing written";
    }
    // A good record afterwards works again.
    s.raw.setRecord(good);
    EXPECT_TRUE(s.registry.setServerWindow(4));
}

// The serving side runs on the session window's thread: a lock that another process holds (or
// hangs holding) makes its operations fail at once, for the window's next tick to try again, rather
// than freeze the window for the lock's time-out on every tick.
TEST(SessionRegistry, HeldLockMakesTheServingSideFailAtOnceAndWorkAgainAfterwards)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    s.raw.setRecord(pendingRequest(s.raw.record(), "held.rdp", ""));

    // Lock ownership is per thread: another thread holds it as another process would.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        SessionLock lock(sessionLockName(s.key));
        if (lock.acquire(5000)) {
            SetEvent(held);
            WaitForSingleObject(release, 60000);
            lock.release();
        }
    });
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);

    const ULONGLONG start = GetTickCount64();
    SessionRecord taken;
    SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Announced;
    EXPECT_FALSE(s.registry.takeRequest(taken));
    EXPECT_FALSE(s.registry.setServerWindow(9));
    EXPECT_FALSE(s.registry.announceShutdown(&outcome));
    EXPECT_EQ(outcome, SessionRegistry::Announcement::Failed);
    const ULONGLONG elapsed = GetTickCount64() - start;
    // Each used to wait the lock's 5 s time-out.
    EXPECT_LT(elapsed, 2500u) << "the serving side waited for the lock";

    SetEvent(release);
    holder.join();
    EXPECT_TRUE(s.registry.setServerWindow(9)) << "works again once the lock is free";
    ASSERT_TRUE(s.registry.takeRequest(taken));
    EXPECT_EQ(taken.text1, QStringLiteral("held.rdp"));
    CloseHandle(held);
    CloseHandle(release);
}

// What the serving side's delivery answers decides what its joiner learns: a started request is
// recorded as started (the joiner ends), one that waits stays pending untouched, one that cannot
// start is recorded as dropped (the joiner connects on its own); a held lock changes nothing.
TEST(SessionRegistry, ServeRequestRecordsWhatBecameOfTheRequestItServed)
{
    using Delivery = SessionRegistry::Delivery;
    using Serve = SessionRegistry::ServeResult;
    const struct {
        const char* name;
        Delivery delivery;
        bool lockHeld;
        Serve result;
        bool stillPending;
        SessionRecord::Outcome outcome;
    } cases[] = {
        {"delivered", Delivery::Delivered, false, Serve::Delivered, false, SessionRecord::Outcome::Started},
        {"later", Delivery::Later, false, Serve::Later, true, SessionRecord::Outcome::None},
        {"failed", Delivery::Failed, false, Serve::NotDelivered, false, SessionRecord::Outcome::Dropped},
        {"lock held elsewhere", Delivery::Delivered, true, Serve::Busy, true, SessionRecord::Outcome::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Served s;
        ASSERT_NO_FATAL_FAILURE(s.open());
        ASSERT_TRUE(s.registry.setServerWindow(0x55));
        EXPECT_EQ(s.registry.serveRequest([](const SessionRecord&) { return Delivery::Delivered; }), Serve::NoRequest);
        s.raw.setRecord(pendingRequest(s.raw.record(), "c.rdp", "two", 77));
        const QByteArray pending = s.raw.bytes();

        SessionLock other(sessionLockName(s.key));
        std::thread holder;
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (c.lockHeld) {
            holder = std::thread([&] {
                if (other.acquire(5000)) {
                    SetEvent(held);
                    WaitForSingleObject(release, 60000);
                    other.release();
                }
            });
            ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
        }
        int calls = 0;
        SessionRecord seen;
        const Serve result = s.registry.serveRequest([&](const SessionRecord& request) {
            ++calls;
            seen = request;
            return c.delivery;
        });
        SetEvent(release);
        if (holder.joinable())
            holder.join();
        CloseHandle(held);
        CloseHandle(release);

        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.lockHeld ? 0 : 1);
        if (calls) {
            EXPECT_EQ(seen.text1, QStringLiteral("c.rdp"));
            EXPECT_EQ(seen.text2, QStringLiteral("two"));
        }
        SessionRecord after = s.raw.record();
        if (c.stillPending) {
            EXPECT_EQ(s.raw.bytes(), pending) << "left as it was";
        } else {
            EXPECT_TRUE(after.text1.isEmpty() && after.text2.isEmpty());
            EXPECT_FALSE(after.has(SessionRecord::F_NoShutdown));
            EXPECT_EQ(after.window, 0x55u);
        }
        EXPECT_EQ(after.takeOutcome(77), c.outcome);
        EXPECT_TRUE(after.outcomes.isEmpty()) << "an outcome for its request only";
    }
}

TEST(SessionRegistry, OverLongOrEmptyRequestIsNotHandedOver)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    const QByteArray before = s.raw.bytes();
    struct Case {
        const char* name;
        QString text1;
        QString text2;
    };
    const Case cases[] = {
        {"text 1 of 4100 bytes", QString(4100, QLatin1Char('x')), QString()},
        {"texts together one byte too long", QString(2045, QLatin1Char('x')), QString(2046, QLatin1Char('y'))},
        {"empty text 1", QString(), QStringLiteral("dir")},
        {"NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString()},
    };
    for (const Case& c : cases) {
        SessionRegistry joiner;
        SessionRecord request;
        request.text1 = c.text1;
        request.text2 = c.text2;
        quintptr window = 0;
        EXPECT_EQ(joiner.open(s.key, request, true, window), SessionRegistry::Failed) << c.name;
        EXPECT_FALSE(joiner.isServer()) << c.name;
        EXPECT_EQ(s.raw.bytes(), before) << c.name;
    }
}

TEST(SessionRegistry, ServerLeavingMarksTheSegmentThatOthersStillHold)
{
    // Also when a waiting joiner holds the lock at that moment, as it does for a moment each time
    // it looks at the record (leaving used to give up at once, and the joiner waited its whole
    // delivery time before it connected on its own).
    for (DWORD heldMs : {0ul, 100ul}) {
        Served s;
        ASSERT_NO_FATAL_FAILURE(s.open());
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread holder;
        bool lockHeld = true;
        if (heldMs) {
            holder = std::thread([&] {
                SessionLock lock(sessionLockName(s.key));
                if (lock.acquire(5000)) {
                    SetEvent(held);
                    Sleep(heldMs);
                    lock.release();
                }
            });
            lockHeld = WaitForSingleObject(held, 10000) == WAIT_OBJECT_0;
        }
        EXPECT_TRUE(s.registry.detach());
        if (holder.joinable())
            holder.join();
        CloseHandle(held);
        ASSERT_TRUE(lockHeld) << "the other thread never took the lock";
        EXPECT_FALSE(s.registry.isServer());
        EXPECT_TRUE(s.raw.record().has(SessionRecord::F_Shutdown))
            << "lock held " << heldMs << " ms; the raw view keeps the segment alive";

        // A joiner now finds the shutdown and writes nothing.
        const QByteArray before = s.raw.bytes();
        SessionRegistry joiner;
        SessionRecord request;
        request.text1 = QStringLiteral("c.rdp");
        quintptr window = 0;
        EXPECT_EQ(joiner.open(s.key, request, true, window), SessionRegistry::Failed);
        EXPECT_EQ(s.raw.bytes(), before);
    }
}

TEST(SessionRegistry, ForeignMappingOfTheNameEndsTheRetriesWithAnError)
{
    // A mapping of the segment's name that is too small for a record: attaching refuses it and
    // creating finds it there, a bounded number of times.
    const QString key = uniqueKey("foreign");
    QSharedMemory foreign;
    foreign.setNativeKey(sessionSegmentName(key));
    ASSERT_TRUE(foreign.create(100));
    SessionRegistry registry;
    SessionRecord request;
    request.text1 = QStringLiteral("d.rdp");
    quintptr window = 0;
    EXPECT_EQ(registry.open(key, request, true, window), SessionRegistry::Failed);
    EXPECT_FALSE(registry.isServer());
    EXPECT_EQ(registry.open(key, request, true, window), SessionRegistry::AlreadyOpen);
}

// A client that crashed leaves its record behind while others hold the segment. The next joiner
// takes the key over at once (it used to wait its whole delivery time, then connect on its own and
// keep the stale record alive for the next one); the old server object, should it still run,
// neither serves that record nor marks it shutting down when it leaves. Its last acts come in the
// orders a client really makes them, none of them after a take that would already have told it:
// a client whose connection failed loses its window, a joiner takes over, and only then does its
// run loop leave (with or without the plug-in's quit question first); or its launch timer still
// ticks while a request for the new server waits.
TEST(SessionRegistry, GoneServingWindowIsTakenOverAndTheOldServerLeavesTheRecordAlone)
{
    struct Case {
        const char* name;
        bool ticks;       // the old launch timer looks at the record while a request waits
        bool asksToQuit;  // the plug-in's quit question comes before the run loop leaves
    };
    const Case cases[] = {
        {"quit question, then leaving", false, true},
        {"leaving alone", false, false},
        {"a tick with a request waiting, then leaving", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Served s;
        ASSERT_NO_FATAL_FAILURE(s.open());
        TestWindow window;
        ASSERT_TRUE(s.registry.setServerWindow(window.handle()));
        const SessionRecord old = s.raw.record();
        window.destroy();

        SessionRegistry joiner;
        SessionRegistry::Timing timing;
        timing.deliveryWaitMs = 3000;
        timing.pendingWaitMs = 3000;
        joiner.setTiming(timing);
        SessionRecord request;
        request.text1 = QStringLiteral("new.rdp");
        quintptr published = 0;
        EXPECT_EQ(joiner.open(s.key, request, true, published), SessionRegistry::Created);
        EXPECT_TRUE(joiner.isServer());
        const SessionRecord taken = s.raw.record();
        EXPECT_EQ(taken.serverProcess, GetCurrentProcessId());
        EXPECT_NE(taken.serverInstance, old.serverInstance);
        EXPECT_EQ(taken.window, 0u) << "nothing published yet";
        EXPECT_EQ(taken.flags, quint32(SessionRecord::F_OwnRegistry));
        EXPECT_TRUE(taken.text1.isEmpty()) << "its own launch is not a request: it connects";

        SessionRecord served;
        if (c.ticks) {
            s.raw.setRecord(pendingRequest(taken, "waiting.rdp", "", 4));
            EXPECT_FALSE(s.registry.takeRequest(served)) << "the old server took the new one's request";
            EXPECT_FALSE(s.registry.isServer());
            EXPECT_TRUE(s.raw.record().hasPendingRequest()) << "the request went nowhere";
            ASSERT_TRUE(joiner.takeRequest(served));
            EXPECT_EQ(served.text1, QStringLiteral("waiting.rdp"));
        }
        if (c.asksToQuit) {
            SessionRegistry::Announcement outcome = SessionRegistry::Announcement::Failed;
            EXPECT_FALSE(s.registry.announceShutdown(&outcome));
            EXPECT_EQ(outcome, SessionRegistry::Announcement::NotServer);
            EXPECT_FALSE(s.raw.record().has(SessionRecord::F_Shutdown)) << "the quit question marked the new record";
        }
        EXPECT_TRUE(s.registry.detach());
        const SessionRecord after = s.raw.record();
        EXPECT_FALSE(after.has(SessionRecord::F_Shutdown)) << "the old server marked the new one's record";
        EXPECT_EQ(after.serverInstance, taken.serverInstance);

        // The new server still serves: a later launch is handed to it.
        s.raw.setRecord(pendingRequest(after, "later.rdp", "", 5));
        ASSERT_TRUE(joiner.takeRequest(served));
        EXPECT_EQ(served.text1, QStringLiteral("later.rdp"));
    }
}

// The user cancelled the hand-over's wait (here before the registry even looked): a gone server
// does not turn the cancelled launch into a connection of this process's own.
TEST(SessionRegistry, CancelledJoinerDoesNotTakeAGoneServerOver)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    TestWindow window;
    ASSERT_TRUE(s.registry.setServerWindow(window.handle()));
    window.destroy();
    const QByteArray before = s.raw.bytes();

    SessionRegistry joiner;
    joiner.cancelJoin();
    SessionRecord request;
    request.text1 = QStringLiteral("cancelled.rdp");
    quintptr published = 0;
    EXPECT_EQ(joiner.open(s.key, request, true, published), SessionRegistry::Failed);
    EXPECT_FALSE(joiner.isServer());
    EXPECT_EQ(s.raw.bytes(), before);
}

TEST(SessionRegistry, DetachThenOpenAgainStartsAfresh)
{
    Served s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    EXPECT_TRUE(s.registry.detach());
    quintptr window = 0;
    const QString other = uniqueKey("again");
    EXPECT_EQ(s.registry.open(other, SessionRecord(), true, window), SessionRegistry::Created);
    EXPECT_TRUE(s.registry.isServer());
}

} // namespace
