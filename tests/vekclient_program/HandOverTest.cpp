// The run loop's answer to every outcome of a second launch's hand-over: the registry's state for
// the connection's key is set up by a serving registry in this process (its record written raw
// where a well-behaved client never would), then the launch asks as a second client does.
#include "session/registry/SessionKey.h"
#include "session/registry/SessionLock.h"
#include "session/registry/SessionRegistry.h"
#include "session/window/HandOver.h"

#include "app/settings/Items.h"

#include "../vekclient_session_registry/RegistryTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A RemoteApp connection in the own mode that no other test (or run) uses.
void ownModeConnection(GovaConfig::Items& settings, const QString& file)
{
    static LONG counter = 0;
    settings.setValue(QStringLiteral("_connection type"), 0, QStringLiteral("1"));
    settings.setValue(QStringLiteral("full address"), 0, QStringLiteral("127.0.0.1:3390"));
    settings.setValue(QStringLiteral("username"), 0,
                      QStringLiteral("handover-%1-%2").arg(GetCurrentProcessId()).arg(InterlockedIncrement(&counter)));
    settings.setFileName(file);
}

// The client already connected to the server: it serves the key and, when polling, takes
// requests as its session window's timer does.
class RunningClient {
public:
    explicit RunningClient(const QString& key) : raw(key)
    {
        quintptr none = 0;
        created = registry.open(key, SessionRecord(), true, none) == SessionRegistry::Created && raw.attach()
               && registry.setServerWindow(window.handle());
    }
    ~RunningClient() { stopPolling(); }

    void startPolling()
    {
        polling_ = std::thread([this] {
            while (!stop_) {
                SessionRecord record;
                if (registry.takeRequest(record)) {
                    taken += record.text1;
                    ++takes;
                }
                Sleep(20);
            }
        });
    }
    void stopPolling()
    {
        stop_ = true;
        if (polling_.joinable())
            polling_.join();
    }

    TestWindow window; // the session window it published
    bool created = false;
    SessionRegistry registry;
    RawSegment raw;
    QString taken; // written by the polling thread; read after stopPolling
    std::atomic<int> takes{0};

private:
    std::thread polling_;
    std::atomic<bool> stop_{false};
};

// Another client process hung while it held the key's lock (lock ownership is per thread).
class HeldLock {
public:
    explicit HeldLock(const QString& key)
    {
        held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        holder_ = std::thread([this, key] {
            SessionLock lock(sessionLockName(key));
            if (lock.acquire(5000)) {
                SetEvent(held_);
                WaitForSingleObject(release_, 30000);
                lock.release();
            }
        });
        ok = WaitForSingleObject(held_, 10000) == WAIT_OBJECT_0;
    }
    ~HeldLock()
    {
        SetEvent(release_);
        holder_.join();
        CloseHandle(held_);
        CloseHandle(release_);
    }
    bool ok = false;

private:
    HANDLE held_, release_;
    std::thread holder_;
};

SessionRegistry::Timing shortWaits()
{
    SessionRegistry::Timing timing;
    timing.lockTimeoutMs = 300;
    timing.pendingWaitMs = 1500;
    timing.deliveryWaitMs = 1500;
    timing.pollMs = 20;
    return timing;
}

struct Outcome {
    int answer = -1;
    bool joinerServes = false;
    bool requestLeftPending = false; // the running client's record still holds a request
    QString taken;                   // what the running client took
};

struct Case {
    const char* name;
    HandOverAnswer expected;
    // Sets the key's state up before the launch asks, and may keep objects alive through it.
    std::function<std::shared_ptr<void>(RunningClient* running, const QString& key)> setUp;
    bool running = true;     // a client serves the key
    bool polling = false;    // and takes requests
    QString file = QStringLiteral("C:\\Users\\alice\\Documents\\second.rdp");
    bool desktop = false;    // not a RemoteApp connection
    bool openedBefore = false; // this process asked the registry once already
};

Outcome runCase(const Case& c)
{
    GovaConfig::Items settings;
    ownModeConnection(settings, c.file);
    if (c.desktop)
        settings.setValue(QStringLiteral("_connection type"), 0, QStringLiteral("0"));
    const QString key = sessionKeyOf(settings, true);
    std::unique_ptr<RunningClient> running;
    if (c.running) {
        running.reset(new RunningClient(key));
        EXPECT_TRUE(running->created) << c.name;
    }
    std::shared_ptr<void> kept = c.setUp ? c.setUp(running.get(), key) : nullptr;
    if (running && c.polling)
        running->startPolling();

    SessionRegistry joiner;
    joiner.setTiming(shortWaits());
    if (c.openedBefore) {
        quintptr none = 0;
        SessionRecord other;
        other.text1 = QStringLiteral("first.rdp");
        joiner.open(uniqueKey("opened-before"), other, true, none);
    }
    Outcome out;
    // The launch file stands for the copy the client writes after its checks.
    out.answer = HandOverToRunningSession(&settings, true, joiner, c.file);
    out.joinerServes = joiner.isServer();
    kept.reset();
    if (running) {
        running->stopPolling();
        out.taken = running->taken;
        out.requestLeftPending = running->raw.record().hasPendingRequest();
    }
    return out;
}

// Every outcome of the registry, and the run loop's answer: a launch that the running client did
// not take is this process's to connect (never an error box, never lost), a request it took ends
// this process's attempt, and the box is only for a process that already holds the registry.
TEST(HandOverToRunningSession, EveryRegistryOutcomeEndsInAHandOverAConnectionOrTheBox)
{
    const QString longFile = QStringLiteral("C:\\") + QString(4200, QLatin1Char('x')) + QStringLiteral(".rdp");
    const Case cases[] = {
        {"nobody serves the key", HandOverAnswer::ConnectHere, nullptr, false},
        {"the running client takes the request", HandOverAnswer::HandedOver, nullptr, true, true},
        {"the running client is shutting down", HandOverAnswer::ConnectHere,
         [](RunningClient* r, const QString&) {
             EXPECT_TRUE(r->registry.announceShutdown());
             return std::shared_ptr<void>();
         }},
        {"the record is unreadable", HandOverAnswer::ConnectHere,
         [](RunningClient* r, const QString&) {
             r->raw.setCount(-1);
             return std::shared_ptr<void>();
         }},
        {"the request is not taken in time", HandOverAnswer::ConnectHere, nullptr, true, false},
        {"another process holds the lock", HandOverAnswer::ConnectHere,
         [](RunningClient*, const QString& key) {
             auto lock = std::make_shared<HeldLock>(key);
             EXPECT_TRUE(lock->ok);
             return std::shared_ptr<void>(lock);
         }, true, true},
        {"a foreign mapping has the segment's name", HandOverAnswer::ConnectHere,
         [](RunningClient*, const QString& key) {
             auto foreign = std::make_shared<QSharedMemory>();
             foreign->setNativeKey(sessionSegmentName(key));
             EXPECT_TRUE(foreign->create(100));
             return std::shared_ptr<void>(foreign);
         }, false},
        {"the request is too long for the record", HandOverAnswer::ConnectHere, nullptr, true, true, longFile},
        {"a pending flag without a request", HandOverAnswer::HandedOver,
         [](RunningClient* r, const QString&) {
             SessionRecord stale = r->raw.record();
             stale.flags |= SessionRecord::F_NoShutdown;
             r->raw.setRecord(stale);
             return std::shared_ptr<void>();
         }, true, true},
        {"this process already holds the registry", HandOverAnswer::AlreadyOpen, nullptr, true, true,
         QStringLiteral("C:\\second.rdp"), false, true},
        {"a desktop connection", HandOverAnswer::ConnectHere, nullptr, true, true, QStringLiteral("C:\\d.rdp"), true},
    };
    for (const Case& c : cases) {
        const ULONGLONG start = GetTickCount64();
        const Outcome out = runCase(c);
        EXPECT_EQ(out.answer, int(c.expected)) << c.name;
        EXPECT_FALSE(out.requestLeftPending) << c.name << ": a request stays behind for the running client";
        if (c.expected == HandOverAnswer::HandedOver)
            EXPECT_EQ(out.taken, c.file) << c.name;
        else
            EXPECT_TRUE(out.taken.isEmpty()) << c.name << ": connects here yet the running client took " << out.taken.toStdString();
        // Only a key nobody serves makes this process the server of the connection's key.
        if (!c.openedBefore)
            EXPECT_EQ(out.joinerServes, !c.running && !c.setUp && !c.desktop) << c.name;
        EXPECT_LT(GetTickCount64() - start, 10000u) << c.name << ": the waits are bounded";
    }
}

// The user cancels while waiting: a request the running client has not taken is taken back (no
// program starts there) and the run ends as a cancelled connection; one it took already is handed over.
TEST(HandOverToRunningSession, CancelWhileWaitingTakesTheRequestBackUnlessItWasTaken)
{
    for (bool polling : {false, true}) {
        const char* name = polling ? "taken before the cancel" : "not taken";
        GovaConfig::Items settings;
        ownModeConnection(settings, QStringLiteral("C:\\cancel.rdp"));
        RunningClient running(sessionKeyOf(settings, true));
        ASSERT_TRUE(running.created);
        if (polling)
            running.startPolling();
        SessionRegistry joiner;
        SessionRegistry::Timing timing = shortWaits();
        timing.deliveryWaitMs = 20000; // only the cancel ends the wait early
        joiner.setTiming(timing);

        const ULONGLONG start = GetTickCount64();
        const int answer = HandOverToRunningSession(&settings, true, joiner, QStringLiteral("C:\\cancel.rdp"),
                                                    [&](const std::function<int()>& open, bool& cancelled) {
            std::atomic<int> result{-1};
            // Started by Qt, as the client's own worker is: open() makes Qt objects, and Qt adopts a
            // plain thread that does and watches for its end from a thread of its own, which the
            // static destructors can pull its lists from under. This is the program's last case,
            // and its exit crashed once right after it.
            const std::unique_ptr<QThread> worker(QThread::create([&] { result = open(); }));
            worker->start();
            // Cancel once the request is in the record (not polling) or once it was taken.
            const ULONGLONG deadline = GetTickCount64() + 10000;
            while (GetTickCount64() < deadline && result < 0
                   && !(polling ? running.takes > 0 : running.raw.record().hasPendingRequest()))
                Sleep(10);
            cancelled = true;
            joiner.cancelJoin();
            worker->wait();
            return result.load();
        });
        running.stopPolling();
        EXPECT_LT(GetTickCount64() - start, 8000u) << name << ": the cancel ended the wait";
        if (polling) {
            EXPECT_EQ(answer, int(HandOverAnswer::HandedOver)) << name;
            EXPECT_EQ(running.taken, QStringLiteral("C:\\cancel.rdp")) << name;
        } else {
            EXPECT_EQ(answer, int(HandOverAnswer::Cancelled)) << name;
            EXPECT_FALSE(running.raw.record().hasPendingRequest()) << name << ": taken back";
            SessionRecord taken;
            EXPECT_FALSE(running.registry.takeRequest(taken)) << name;
        }
    }
}

} // namespace
