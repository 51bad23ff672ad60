// Tasks, the lock-free queue and worker threads, with instrumented tasks: every task records its
// runs and deletions, a release at a count of 0 or below is counted, and freed tasks are kept
// poisoned (not returned to the heap) until the end of the test, so a late write through a
// dangling pointer or a second delete is found.

#include <libcommon/ContainerTask.h>
#include <libcommon/PLFQueue.h>
#include <libcommon/Task.h>
#include <libcommon/Thread.h>
#include <libcommon/ThreadGroup.h>

#include <WaitUntil.h>
#include <SteadyClock.h>


#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

constexpr unsigned char kPoison = 0xDD;

// A task thread that touches a freed item crashes; end the program at once with a message
// instead of waiting in the system's crash handling until the test times out.
LONG WINAPI ExitOnCrash(EXCEPTION_POINTERS* info)
{
    fprintf(stderr, "unhandled exception 0x%08lx on thread %lu\n", info->ExceptionRecord->ExceptionCode,
            GetCurrentThreadId());
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
const LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = SetUnhandledExceptionFilter(&ExitOnCrash);
constexpr DWORD kWaitMs = 20000;

// Freed probe tasks: poisoned behind their vtable pointer and held until Verify.
class Quarantine {
public:
    static void Put(void* block, size_t size)
    {
        std::lock_guard<std::mutex> lock(s_lock);
        if (!s_present.insert(block).second) {
            ++s_doubleDeletes;
            return;
        }
        // The vtable pointer stays (a late virtual call then lands in the base class and changes
        // the poisoned count instead of crashing), everything behind it is poisoned.
        memset(static_cast<char*>(block) + sizeof(void*), kPoison, size - sizeof(void*));
        s_blocks.push_back({block, size});
    }

    // Number of freed blocks written after their release, plus double deletes; frees the blocks.
    static int VerifyAndFree()
    {
        std::lock_guard<std::mutex> lock(s_lock);
        int faults = s_doubleDeletes;
        for (const Block& b : s_blocks) {
            const unsigned char* p = static_cast<const unsigned char*>(b.block);
            for (size_t i = sizeof(void*); i < b.size; ++i) {
                if (p[i] != kPoison) {
                    ++faults;
                    break;
                }
            }
            ::operator delete(b.block);
        }
        s_blocks.clear();
        s_present.clear();
        s_doubleDeletes = 0;
        return faults;
    }

private:
    struct Block {
        void* block;
        size_t size;
    };
    static std::mutex s_lock;
    static std::vector<Block> s_blocks;
    static std::unordered_set<void*> s_present;
    static int s_doubleDeletes;
};
std::mutex Quarantine::s_lock;
std::vector<Quarantine::Block> Quarantine::s_blocks;
std::unordered_set<void*> Quarantine::s_present;
int Quarantine::s_doubleDeletes = 0;

struct Probe {
    volatile LONG runs;
    volatile LONG deletes;
    volatile LONG belowZero;
};

constexpr LONG kMaxProbes = 90000;
Probe g_probes[kMaxProbes];
volatile LONG g_probeCount = 0;

class ProbeTask : public Task {
public:
    using Body = std::function<LONG(ProbeTask&)>;

    explicit ProbeTask(Body body) : m_id(InterlockedIncrement(&g_probeCount) - 1), m_body(std::move(body)) {}

    LONG Run() override
    {
        InterlockedIncrement(&g_probes[m_id].runs);
        return m_body ? m_body(*this) : kDone;
    }

    LONG Release() override
    {
        LONG id = m_id; // the base release may delete this
        if (m_refCount <= 0)
            InterlockedIncrement(&g_probes[id].belowZero);
        return Task::Release();
    }

    LONG Id() const { return m_id; }
    LONG Runs() const { return g_probes[m_id].runs; }

    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* block, size_t size) { Quarantine::Put(block, size); }

protected:
    ~ProbeTask() override { InterlockedIncrement(&g_probes[m_id].deletes); }

private:
    LONG m_id;
    Body m_body;
};

ProbeTask* NewTask(ProbeTask::Body body = nullptr)
{
    return new ProbeTask(std::move(body));
}

struct ThreadRecord {
    ThreadRecord()
        : started(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~ThreadRecord()
    {
        CloseHandle(started);
        if (handle)
            CloseHandle(handle);
    }
    volatile LONG starts = 0;
    volatile LONG stops = 0;
    volatile LONG destroyed = 0;
    HANDLE started;
    HANDLE handle = nullptr; // our own handle of the OS thread, taken on the thread itself

    // True when the OS thread has ended (the object deleted itself before that).
    bool WaitEnded(DWORD ms = kWaitMs) const
    {
        return WaitForSingleObject(started, ms) == WAIT_OBJECT_0 && WaitForSingleObject(handle, ms) == WAIT_OBJECT_0;
    }
};

class ProbeThread : public Thread {
public:
    explicit ProbeThread(ThreadRecord& record) : m_record(record) {}

protected:
    ~ProbeThread() override { InterlockedIncrement(&m_record.destroyed); }
    void OnStart() override
    {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_record.handle, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        InterlockedIncrement(&m_record.starts);
        SetEvent(m_record.started);
    }
    void OnStop() override { InterlockedIncrement(&m_record.stops); }

private:
    ThreadRecord& m_record;
};

class Event {
public:
    Event() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_handle); }
    void Set() { SetEvent(m_handle); }
    bool Wait(DWORD ms = kWaitMs) { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }

private:
    HANDLE m_handle;
};

class TaskThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(g_probes, 0, sizeof g_probes);
        g_probeCount = 0;
    }

    // Every task made in the test was deleted exactly once, never released below zero, and no
    // freed task was touched afterwards.
    void TearDown() override
    {
        for (LONG id = 0; id < g_probeCount; ++id) {
            EXPECT_EQ(g_probes[id].deletes, 1) << "task " << id;
            EXPECT_EQ(g_probes[id].belowZero, 0) << "task " << id;
        }
        EXPECT_EQ(Quarantine::VerifyAndFree(), 0) << "freed tasks written to or deleted twice";
    }

    static LONG Runs(LONG id) { return g_probes[id].runs; }
    static LONG Deletes(LONG id) { return g_probes[id].deletes; }
};

// A task that blocks its thread until the test lets it go, so that tasks can be queued behind it.
ProbeTask* GateTask(Event& entered, Event& open)
{
    return NewTask([&entered, &open](ProbeTask&) {
        entered.Set();
        open.Wait();
        return Task::kDone;
    });
}

TEST_F(TaskThread, QueueKeepsTheReturnedItemAsItsHead)
{
    ProbeTask* a = NewTask();
    ProbeTask* b = NewTask();
    ProbeTask* c = NewTask();
    {
        PLFQueue queue;
        for (ProbeTask* t : {a, b, c}) {
            t->AddRef(); // the queue's link
            queue.Enqueue(t);
        }
        EXPECT_EQ(queue.Count(), 3);
        EXPECT_EQ(queue.Dequeue(), a);
        EXPECT_EQ(Deletes(a->Id()), 0) << "the returned item is the new dummy head";
        EXPECT_EQ(queue.Dequeue(), b);
        EXPECT_EQ(Deletes(0), 1) << "the next dequeue drops the old head";
        EXPECT_EQ(queue.Count(), 1);
        // c stays queued and b stays the head: the destructor releases both links.
    }
    EXPECT_EQ(Runs(0) + Runs(1) + Runs(2), 0);
}

TEST_F(TaskThread, ContainerTasksNeverNest)
{
    ProbeTask* inner = NewTask([](ProbeTask&) { return LONG(7); });
    inner->AddRef();
    ContainerTask* first = new ContainerTask(inner);
    first->AddRef();
    ContainerTask* second = new ContainerTask(first);
    second->AddRef();
    EXPECT_EQ(first->GetTask(), inner);
    EXPECT_EQ(second->GetTask(), inner);
    EXPECT_EQ(second->Run(), 7);
    EXPECT_EQ(inner->Runs(), 1);
    first->Release();
    second->Release(); // the last wrapper releases its reference to the wrapped task
    EXPECT_EQ(Deletes(0), 0);
    inner->Release();
}

TEST_F(TaskThread, ResultsDoneAndRunAgain)
{
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    ASSERT_TRUE(thread->Start());

    // Two periodic tasks take turns at the tail; a one-off task runs once between them.
    std::vector<LONG> order; // written by the task thread only
    Event finished;
    auto periodic = [&order](LONG times) {
        return [&order, times](ProbeTask& self) {
            order.push_back(self.Id());
            return self.Runs() < times ? Task::kRunAgain : Task::kDone;
        };
    };
    Event gateEntered, gateOpen;
    thread->Post(GateTask(gateEntered, gateOpen));        // 0
    ASSERT_TRUE(gateEntered.Wait());
    thread->Post(NewTask(periodic(4)));                    // 1
    thread->Post(NewTask(periodic(3)));                    // 2
    thread->Post(NewTask([&order](ProbeTask& self) {       // 3
        order.push_back(self.Id());
        return LONG(42); // any other value: done
    }));
    thread->Post(NewTask([&finished](ProbeTask&) {         // 4: behind the first round
        finished.Set();
        return Task::kDone;
    }));
    gateOpen.Set();
    ASSERT_TRUE(finished.Wait());
    // Let the re-posted rounds finish: they are queued behind task 4.
    EXPECT_TRUE(WaitUntil([] { return Runs(1) >= 4 && Runs(2) >= 3; }, kWaitMs));

    EXPECT_TRUE(thread->Stop());
    EXPECT_TRUE(record.WaitEnded());
    EXPECT_EQ(Runs(1), 4);
    EXPECT_EQ(Runs(2), 3);
    EXPECT_EQ(Runs(3), 1);
    EXPECT_EQ(order, (std::vector<LONG>{1, 2, 3, 1, 2, 1, 2, 1}));
    EXPECT_EQ(record.starts, 1);
    EXPECT_EQ(record.stops, 1);
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(TaskThread, ResultStopThreadDropsTheTasksBehindIt)
{
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    ASSERT_TRUE(thread->Start());
    Event gateEntered, gateOpen;
    thread->Post(GateTask(gateEntered, gateOpen));                    // 0
    ASSERT_TRUE(gateEntered.Wait());
    thread->Post(NewTask([](ProbeTask&) { return Task::kStopThread; })); // 1
    thread->Post(NewTask());                                          // 2
    thread->Post(NewTask([](ProbeTask&) { return Task::kRunAgain; }));   // 3
    gateOpen.Set();

    ASSERT_TRUE(record.WaitEnded());
    EXPECT_EQ(Runs(1), 1);
    EXPECT_EQ(Runs(2), 0);
    EXPECT_EQ(Runs(3), 0);
    EXPECT_EQ(record.stops, 1);
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(TaskThread, StopFromItsOwnTaskAndPostAfterStop)
{
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    ASSERT_TRUE(thread->Start());
    Event gateEntered, gateOpen;
    LONG stopsSeenInTask = -1, lateDeletesSeenInTask = -1, behindRunsSeenInTask = -1;
    thread->Post(GateTask(gateEntered, gateOpen)); // 0
    ASSERT_TRUE(gateEntered.Wait());
    thread->Post(NewTask([&](ProbeTask&) {          // 1
        EXPECT_TRUE(thread->Stop());
        stopsSeenInTask = record.stops;
        behindRunsSeenInTask = Runs(2);
        // A task nobody else holds is deleted at once by a post after the stop.
        ProbeTask* late = NewTask();                 // 3
        thread->Post(late);
        lateDeletesSeenInTask = Deletes(3);
        return Task::kRunAgain; // refused as well: the thread is stopping
    }));
    thread->Post(NewTask()); // 2
    gateOpen.Set();

    ASSERT_TRUE(record.WaitEnded());
    EXPECT_EQ(stopsSeenInTask, 1) << "the stop work is done at once";
    EXPECT_EQ(behindRunsSeenInTask, 0);
    EXPECT_EQ(lateDeletesSeenInTask, 1);
    EXPECT_EQ(Runs(1), 1);
    EXPECT_EQ(Runs(2), 0);
    EXPECT_EQ(Runs(3), 0);
    EXPECT_EQ(record.stops, 1) << "OnStop must not run a second time";
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(TaskThread, StopFromAnotherThread)
{
    // A periodic task keeps the thread busy; Stop waits until the thread has ended.
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    ASSERT_TRUE(thread->Start());
    thread->Post(NewTask([](ProbeTask&) {
        Sleep(1);
        return Task::kRunAgain;
    }));
    ASSERT_EQ(WaitForSingleObject(record.started, kWaitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(WaitUntil([] { return Runs(0) >= 3; }, kWaitMs));
    EXPECT_TRUE(thread->Stop());
    EXPECT_EQ(WaitForSingleObject(record.handle, 0), WAIT_OBJECT_0) << "ended when Stop returned";
    EXPECT_GE(Runs(0), 3);
    EXPECT_EQ(record.stops, 1);
    EXPECT_EQ(record.destroyed, 1);

    // Stop of a thread that never started disposes of it and of its queued tasks.
    ThreadRecord idle;
    ProbeThread* never = new ProbeThread(idle);
    never->Post(NewTask());
    never->Post(NewTask());
    EXPECT_TRUE(never->Stop());
    EXPECT_EQ(idle.destroyed, 1);
    EXPECT_EQ(idle.starts, 0);
    EXPECT_EQ(Runs(1) + Runs(2), 0);
}

TEST_F(TaskThread, StopWaitIsBounded)
{
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    thread->SetStopWait(300);
    ASSERT_TRUE(thread->Start());
    Event gateEntered, gateOpen;
    thread->Post(GateTask(gateEntered, gateOpen)); // 0
    ASSERT_TRUE(gateEntered.Wait());
    thread->Post(NewTask()); // 1

    DWORD before = SteadyMs();
    EXPECT_FALSE(thread->Stop()) << "the task never returned, so the thread cannot have ended";
    DWORD waited = SteadyMs() - before;
    EXPECT_GE(waited, 250u);
    EXPECT_LT(waited, 5000u);
    EXPECT_EQ(record.destroyed, 0);

    // The thread still ends, and deletes itself, once its task returns.
    gateOpen.Set();
    ASSERT_TRUE(record.WaitEnded());
    EXPECT_EQ(Runs(1), 0);
    EXPECT_EQ(record.stops, 1);
    EXPECT_EQ(record.destroyed, 1);
}

TEST_F(TaskThread, ResultStopGroupStopsEveryThreadOfTheGroup)
{
    constexpr int kThreads = 3;
    ThreadRecord records[kThreads];
    ThreadGroup group;
    std::vector<ProbeThread*> threads;
    for (ThreadRecord& r : records) {
        threads.push_back(new ProbeThread(r));
        group.Add(threads.back());
    }
    for (ProbeThread* t : threads)
        ASSERT_TRUE(t->Start());

    // Each thread runs its own periodic task.
    for (int i = 0; i < kThreads; ++i) {
        group.Post(NewTask([](ProbeTask&) { // ids 0..2
            Sleep(1);
            return Task::kRunAgain;
        }), i);
    }
    // A task with the group flag runs again on the group's next thread in turn; the wrapper
    // that carries it is made with the flag clear, so later runs stay on that thread.
    std::mutex seenLock;
    std::vector<DWORD> seen;
    ProbeTask* wandering = NewTask([&](ProbeTask& self) { // id 3
        std::lock_guard<std::mutex> lock(seenLock);
        seen.push_back(GetCurrentThreadId());
        return self.Runs() < 5 ? Task::kRunAgain : Task::kDone;
    });
    wandering->SetGroupFlag(true);
    const DWORD first = threads[0]->ThreadId(), second = threads[1]->ThreadId();
    group.Post(wandering, 1);
    EXPECT_TRUE(WaitUntil([] { return Runs(3) >= 5; }, kWaitMs));

    // The stop comes from a task on the second thread; a second result 3 changes nothing.
    group.Post(NewTask([](ProbeTask&) { return Task::kStopGroup; }), 1); // id 4
    for (ThreadRecord& r : records)
        ASSERT_TRUE(r.WaitEnded());
    EXPECT_TRUE(group.IsStopRequested());
    EXPECT_FALSE(group.RequestStop());
    EXPECT_EQ(Runs(3), 5);
    {
        std::lock_guard<std::mutex> lock(seenLock);
        EXPECT_EQ(seen, (std::vector<DWORD>{second, first, first, first, first}));
    }
    EXPECT_EQ(Runs(4), 1);
    for (ThreadRecord& r : records) {
        EXPECT_EQ(r.stops, 1);
        EXPECT_EQ(r.destroyed, 1);
    }
}

TEST_F(TaskThread, ProducersPostConcurrentlyInOrder)
{
    constexpr int kProducers = 8;
    // Under Wine every post (the thread's SetEvent) and every dequeue (the consumer mutex) is a
    // round trip to the wineserver that all tests of a run share: 2500 posts each keep eight
    // producers racing for the tail for thousands of appends while a round stays short.
    constexpr int kPerProducer = 2500;
    for (int round = 0; round < 3; ++round) {
        SetUp();
        ThreadRecord record;
        ProbeThread* thread = new ProbeThread(record);
        ASSERT_TRUE(thread->Start());

        // Checked on the task thread: each producer's tasks arrive in the order it posted them.
        int next[kProducers] = {};
        volatile LONG outOfOrder = 0;
        volatile LONG ran = 0;
        Event allRan, go;
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                go.Wait();
                for (int seq = 0; seq < kPerProducer; ++seq) {
                    thread->Post(NewTask([&, p, seq](ProbeTask&) {
                        if (next[p] != seq)
                            InterlockedIncrement(&outOfOrder);
                        next[p] = seq + 1;
                        if (InterlockedIncrement(&ran) == kProducers * kPerProducer)
                            allRan.Set();
                        return Task::kDone;
                    }));
                }
            });
        }
        go.Set();
        for (std::thread& t : producers)
            t.join();
        ASSERT_TRUE(allRan.Wait(60000)) << "round " << round << ": " << ran << " ran";
        EXPECT_TRUE(thread->Stop());
        EXPECT_EQ(outOfOrder, 0) << "round " << round;
        EXPECT_EQ(g_probeCount, kProducers * kPerProducer);
        for (LONG id = 0; id < g_probeCount; ++id)
            ASSERT_EQ(Runs(id), 1) << "round " << round << ", task " << id;
        EXPECT_EQ(record.destroyed, 1);
        TearDown();
    }
}

ULONGLONG CpuTime100ns(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return ~0ull;
    auto value = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

TEST_F(TaskThread, IdleThreadUsesAlmostNoCpu)
{
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    ASSERT_TRUE(thread->Start());
    Event ran;
    thread->Post(NewTask([&ran](ProbeTask&) {
        ran.Set();
        return Task::kDone;
    }));
    ASSERT_TRUE(ran.Wait());

    // The measured span: an idle thread's CPU time over one second of wall time.
    ULONGLONG before = CpuTime100ns(record.handle);
    ASSERT_NE(before, ~0ull);
    Sleep(1000);
    ULONGLONG used = CpuTime100ns(record.handle) - before;
    // A thread that misses its idle wait spins for the whole second.
    EXPECT_LT(used, 1000000ull) << "100 ns units of CPU in one idle second";

    EXPECT_TRUE(thread->Stop());
}

// A pacing task (a message pump) waits for posts and input only: the re-posts of the thread's own
// tasks that run again do not end its wait, a post from another thread or a message does, long
// before the wait's time-out.
TEST_F(TaskThread, PacingWaitEndsOnAPostOrAMessageButNotOnItsOwnReposts)
{
    constexpr DWORD kLongWaitMs = 5000;
    ThreadRecord record;
    ProbeThread* thread = new ProbeThread(record);
    ASSERT_TRUE(thread->Start());
    volatile LONG waits = 0;
    volatile LONG drained = 0; // the pump emptied its queue and is in, or about to enter, its wait
    volatile DWORD threadId = 0;
    // The pump: one wait per run, then run again.
    ProbeTask* pump = NewTask([&](ProbeTask&) {
        threadId = GetCurrentThreadId();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ;
        InterlockedIncrement(&drained);
        Thread::WaitForPostOrInput(kLongWaitMs, false);
        InterlockedIncrement(&waits);
        return threadId ? Task::kRunAgain : Task::kDone;
    });
    thread->Post(pump);
    ASSERT_TRUE(WaitUntil([&] { return threadId != 0; }, kWaitMs, 1));
    // Idle: its own re-post must not end the wait at once (it would spin). The span is what is
    // tested: nothing may wake the pump during it.
    const LONG idleStart = waits;
    Sleep(600);
    EXPECT_LE(waits - idleStart, 1) << "the thread's own re-posts ended its waits";

    struct WakeCase {
        const char* name;
        std::function<void()> wake;
    };
    Event ran;
    const WakeCase cases[] = {
        {"a task posted from another thread", [&] { thread->Post(NewTask([&ran](ProbeTask&) {
                                                        ran.Set();
                                                        return Task::kDone;
                                                    })); }},
        {"a message posted to the thread", [&] { PostThreadMessageW(threadId, WM_USER, 0, 0); }},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A message posted before the pump's drain would be drained, not wake the wait.
        ASSERT_TRUE(WaitUntil([&] { return drained > waits; }, kWaitMs, 1));
        const LONG before = waits;
        const DWORD start = SteadyMs();
        c.wake();
        ASSERT_TRUE(WaitUntil([&] { return waits > before; }, kWaitMs, 1));
        EXPECT_LT(SteadyMs() - start, kLongWaitMs / 2) << "the wait ran to its time-out";
    }
    EXPECT_TRUE(ran.Wait());
    threadId = 0; // the pump ends after its current wait
    thread->Post(NewTask()); // ends that wait
    EXPECT_TRUE(thread->Stop());
}

} // namespace
