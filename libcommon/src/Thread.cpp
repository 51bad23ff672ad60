#include <libcommon/Thread.h>

#include <libcommon/ContainerTask.h>
#include <libcommon/DebugLog.h>
#include <libcommon/ThreadGroup.h>

namespace {
constexpr DWORD kDefaultIdleWait = 100;
constexpr DWORD kDefaultStopWait = 30000;
// The Thread whose procedure runs on this OS thread.
thread_local Thread* t_current = nullptr;
}

Thread::Thread()
    : m_running(0), m_stopRequested(0), m_stoppedByStop(false), m_idleWait(kDefaultIdleWait),
      m_stopWait(kDefaultStopWait), m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_thread(nullptr), m_threadId(0), m_group(nullptr)
{
}

Thread::~Thread()
{
    // Anything that slipped in between the drain and now (a post racing with the stop) still
    // holds its running reference.
    Drain();
    if (m_event)
        CloseHandle(m_event);
    if (m_thread)
        CloseHandle(m_thread);
}

void Thread::Wake()
{
    SetEvent(m_event);
}

void Thread::Post(Task* task)
{
    Append(task);
    Wake();
}

void Thread::Append(Task* task)
{
    task->AddRef();
    if (m_stopRequested) {
        task->Release();
        return;
    }
    task->AddRef(); // the queue's link; the first reference is for running it
    m_queue.Enqueue(task);
}

void Thread::WaitForPostOrInput(DWORD timeoutMs, bool alertable)
{
    if (timeoutMs == 0)
        return;
    Thread* self = t_current;
    HANDLE event = self ? self->m_event : nullptr;
    // The event is auto-reset: when this wait takes a post's signal, the posted task is already
    // queued and runs next, so the thread's own idle wait never needs it.
    MsgWaitForMultipleObjectsEx(event ? 1 : 0, event ? &event : nullptr, timeoutMs, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE | (alertable ? MWMO_ALERTABLE : 0));
}

bool Thread::Start()
{
    DWORD id = 0;
    // Created suspended so that the handle and id are stored before the thread can run a task
    // that ends it (and deletes this object); it is resumed at once.
    HANDLE thread = CreateThread(nullptr, 0, &Thread::Main, this, CREATE_SUSPENDED, &id);
    if (!thread) {
        VEK_LOG("CreateThread failed: %lu\n", GetLastError());
        return false;
    }
    m_thread = thread;
    m_threadId = id;
    ResumeThread(thread); // from here on this object may be gone
    return true;
}

bool Thread::Stop()
{
    if (m_threadId != 0 && GetCurrentThreadId() == m_threadId) {
        InterlockedExchange(&m_stopRequested, 1);
        SetEvent(m_event);
        if (!m_stoppedByStop) {
            m_stoppedByStop = true;
            OnStop();
            Drain();
        }
        return true;
    }

    if (!m_thread) {
        // Never started: no procedure will ever delete it.
        InterlockedExchange(&m_stopRequested, 1);
        delete this;
        return true;
    }

    // Everything this call needs later is copied now: once the stop is requested the thread may
    // end and delete the object, closing its own handle and event.
    HANDLE process = GetCurrentProcess();
    HANDLE thread = nullptr;
    HANDLE event = nullptr;
    if (!DuplicateHandle(process, m_thread, process, &thread, SYNCHRONIZE, FALSE, 0))
        thread = nullptr;
    if (!DuplicateHandle(process, m_event, process, &event, 0, FALSE, DUPLICATE_SAME_ACCESS))
        event = nullptr;
    DWORD wait = m_stopWait;
    DWORD threadId = m_threadId;

    InterlockedExchange(&m_stopRequested, 1);
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
    bool ended = false;
    if (thread) {
        ended = WaitForSingleObject(thread, wait) == WAIT_OBJECT_0;
        CloseHandle(thread);
    }
    if (!ended)
        VEK_LOG("Thread %lu did not end within %lu ms of its stop\n", threadId, wait);
    return ended;
}

bool Thread::RunOne()
{
    PLFQItem* item = m_queue.Dequeue();
    if (!item)
        return false;
    // Only tasks are posted to a thread's queue.
    Task* task = static_cast<Task*>(item);
    LONG result = task->Run();
    if (result == Task::kRunAgain) {
        // The item itself stays the queue's dummy head until the next dequeue: re-post a wrapper.
        ContainerTask* again = new ContainerTask(task->GetTask());
        if (task->GroupFlag() && m_group)
            m_group->Post(again);
        else
            Append(again); // this thread is awake: only posts from elsewhere need to wake it
    } else if (result == Task::kStopGroup) {
        if (m_group && m_group->RequestStop())
            m_group->StopAll();
    }
    task->Release(); // the running reference
    return result == Task::kStopThread;
}

void Thread::Drain()
{
    // Only the running reference: the last item taken stays the queue's dummy head, whose link
    // the queue drops itself. Releasing it twice here would free the head under the queue.
    while (PLFQItem* item = m_queue.Dequeue())
        item->Release();
}

DWORD WINAPI Thread::Main(LPVOID param)
{
    Thread* self = static_cast<Thread*>(param);
    t_current = self;
    self->OnStart();
    InterlockedExchange(&self->m_running, 1);
    self->m_stoppedByStop = false;
    while (!self->m_stopRequested) {
        if (self->RunOne()) {
            InterlockedExchange(&self->m_stopRequested, 1);
            break;
        }
        if (self->m_stopRequested)
            break;
        // A post between this test and the wait still signals the event; the idle wait bounds
        // the delay should a wake-up ever be lost.
        if (self->m_queue.Count() <= 0)
            WaitForSingleObject(self->m_event, self->m_idleWait);
    }
    if (!self->m_stoppedByStop)
        self->OnStop();
    self->Drain();
    t_current = nullptr;
    delete self;
    return 0;
}
