// The plug-in's building blocks, linked from its library: the task-thread slot (threads that end on
// their own, stops that must answer the window messages the thread waits for), the bounded waits
// for VekDwh and for dummy windows, the notify-icon version rule and the launch-request records.
#include "CallbackTask.h"
#include "ClientCapabilities.h"
#include "DwhController.h"
#include "LocalWindow.h"
#include "Plugin.h"
#include "PluginSession.h"
#include "SessionWindow.h"
#include "TaskThreadSlot.h"
#include "WindowUpdateTask.h"

#include <libcommon/LaunchRequestRing.h>

#include <MessagePump.h>
#include <SteadyClock.h>
#include <StartProcess.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tlhelp32.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Task-thread slot

std::atomic<int> g_tasksDeleted{0};

// Counts its deletion; runs a function.
class ProbeTask : public Task {
public:
    explicit ProbeTask(std::function<LONG()> run) : m_run(std::move(run)) {}
    LONG Run() override { return m_run(); }

protected:
    ~ProbeTask() override { ++g_tasksDeleted; }

private:
    std::function<LONG()> m_run;
};

bool ThreadExists(DWORD id)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry))
        found = entry.th32ThreadID == id && entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return found;
}

// The id of the slot's thread, learnt from a task.
DWORD SlotThreadId(TaskThreadSlot& slot)
{
    std::atomic<DWORD> id{0};
    slot.Post(new ProbeTask([&] {
        id = GetCurrentThreadId();
        return Task::kDone;
    }));
    PumpUntil([&] { return id != 0; }, 5000);
    return id;
}

TEST(TaskThreadSlot, AThreadThatEndedOnItsOwnLeavesTheSlotEmptyAndSafeToStop)
{
    TaskThreadSlot slot;
    ASSERT_TRUE(slot.Start(100));
    slot.Post(new WindowUpdateTask());
    const DWORD id = SlotThreadId(slot);
    ASSERT_NE(0u, id);
    // WM_QUIT makes the message pump end the thread, which deletes its Thread object.
    ASSERT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    EXPECT_TRUE(PumpUntil([&] { return !slot.HasThread() && !ThreadExists(id); }, 5000));
    EXPECT_TRUE(slot.Stop(1000));
    // A post finds no thread: the task is dropped and deleted, never run.
    const int deleted = g_tasksDeleted;
    std::atomic<bool> ran{false};
    EXPECT_FALSE(slot.Post(new ProbeTask([&] {
        ran = true;
        return Task::kDone;
    })));
    EXPECT_EQ(deleted + 1, g_tasksDeleted);
    EXPECT_FALSE(ran);
    // The slot takes a new thread.
    ASSERT_TRUE(slot.Start(100));
    EXPECT_NE(0u, SlotThreadId(slot));
    EXPECT_TRUE(slot.Stop(5000));
}

LRESULT CALLBACK AnswerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1)
        return 4242;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(TaskThreadSlot, StopFromAnotherThreadAnswersTheMessagesTheThreadSendsIt)
{
    // The stopping thread owns a window that the task thread is sending to, as the session window's
    // thread may stop task thread 1 while a packet handler waits in SendMessageW for that window.
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &AnswerProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VekSlotAnswer";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"VekSlotAnswer", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);

    TaskThreadSlot slot;
    ASSERT_TRUE(slot.Start(100));
    HANDLE sending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<LRESULT> answer{0};
    slot.Post(new ProbeTask([&] {
        SetEvent(sending);
        // The stop below has begun and waits for this task.
        WaitUntil([&] { return slot.IsStopping(); }, 5000, 1);
        answer = SendMessageW(window, WM_APP + 1, 0, 0);
        return Task::kDone;
    }));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sending, 5000));
    const DWORD start = SteadyMs();
    EXPECT_TRUE(slot.Stop(5000));
    EXPECT_LT(SteadyMs() - start, 3000u);
    EXPECT_EQ(4242, answer);
    EXPECT_FALSE(slot.HasThread());
    CloseHandle(sending);
    DestroyWindow(window);
}

TEST(TaskThreadSlot, StopOnItsOwnThreadEndsItAfterTheTaskAndDropsWhatWasQueued)
{
    TaskThreadSlot slot;
    ASSERT_TRUE(slot.Start(100));
    std::atomic<bool> stopped{false}, laterRan{false};
    std::atomic<DWORD> id{0};
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    slot.Post(new ProbeTask([&] {
        id = GetCurrentThreadId();
        WaitForSingleObject(gate, 5000); // the next task is queued meanwhile
        stopped = slot.Stop(5000);
        return Task::kDone;
    }));
    slot.Post(new ProbeTask([&] {
        laterRan = true;
        return Task::kDone;
    }));
    SetEvent(gate);
    EXPECT_TRUE(PumpUntil([&] { return id != 0 && !ThreadExists(id); }, 5000));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(laterRan);
    EXPECT_FALSE(slot.HasThread());
    CloseHandle(gate);
}

TEST(TaskThreadSlot, StopIsBoundedByItsWait)
{
    TaskThreadSlot slot;
    ASSERT_TRUE(slot.Start(100));
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> id{0};
    slot.Post(new ProbeTask([&] {
        id = GetCurrentThreadId();
        WaitForSingleObject(release, 10000);
        return Task::kDone;
    }));
    ASSERT_TRUE(PumpUntil([&] { return id != 0; }, 5000));
    const DWORD start = SteadyMs();
    EXPECT_FALSE(slot.Stop(300));
    const DWORD waited = SteadyMs() - start;
    EXPECT_GE(waited, 250u);
    EXPECT_LT(waited, 3000u);
    // Released, it still ends (the stop was requested) and leaves the slot.
    SetEvent(release);
    EXPECT_TRUE(PumpUntil([&] { return !slot.HasThread() && !ThreadExists(id); }, 5000));
    CloseHandle(release);
}

std::atomic<int> g_discarded{0};
void CountDiscard(void*)
{
    ++g_discarded;
}
LONG ReturnDone(void*)
{
    return Task::kDone;
}

TEST(CallbackTask, ATaskThatNeverRunsHandsItsUserDataToTheDiscard)
{
    // Task thread 1 of this program was never started.
    ASSERT_FALSE(PluginSession::Get().TaskThread1().HasThread());
    EXPECT_FALSE(CallbackTask::Post(&ReturnDone, nullptr, &CountDiscard));
    EXPECT_EQ(1, g_discarded);

    TaskThreadSlot slot;
    ASSERT_TRUE(slot.Start(100));
    std::atomic<bool> done{false};
    slot.Post(new CallbackTask(&ReturnDone, nullptr, &CountDiscard));
    slot.Post(new ProbeTask([&] {
        done = true;
        return Task::kDone;
    }));
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 5000));
    EXPECT_EQ(1, g_discarded) << "a task that ran discards nothing";
    EXPECT_TRUE(slot.Stop(5000));
}

// ---------------------------------------------------------------------------------------------
// Bounded waits for VekDwh and its dummy windows

// A window of this thread subclassed by the plug-in's session window procedure, as the client's
// session window is.
class ControllerWindow {
public:
    ControllerWindow()
    {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VekCoreController";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(0, L"VekCoreController", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        InstallSessionWindowSubclass(m_window);
    }
    ~ControllerWindow() { DestroyWindow(m_window); }
    HWND Handle() const { return m_window; }

private:
    HWND m_window;
};

TEST(DummyWindowHost, WaitsForTheHostAreBounded)
{
    RegisterDummyWindowMessage();
    // Never started: no wait at all.
    DWORD start = SteadyMs();
    EXPECT_FALSE(WaitForDummyWindowHost(5000));
    EXPECT_LT(SteadyMs() - start, 1000u);

    // Started for a live window that is no controller: its announcement reaches nobody, the host
    // runs on (its watchdog keeps it while the window lives; for a window that does not exist it
    // would end the host, and so the wait, at a time that depends on the machine's load), and the
    // wait gives up after its bound.
    HWND silent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(silent);
    ASSERT_TRUE(RetryingLostStart([&] { return StartDummyWindowHost(silent); })) << "error " << GetLastError();
    start = SteadyMs();
    EXPECT_FALSE(WaitForDummyWindowHost(700));
    EXPECT_GE(SteadyMs() - start, 600u);
    DestroyWindow(silent);

    // Started for a live controller window: VEK_INIT and VEK_INIT2 arrive there, and a waiting
    // thread (as task thread 1 waits) is released.
    std::unique_ptr<ControllerWindow> controller(new ControllerWindow());
    ASSERT_TRUE(RetryingLostStart([&] { return StartDummyWindowHost(controller->Handle()); }))
        << "error " << GetLastError();
    std::atomic<int> announced{-1};
    std::thread waiter([&] { announced = WaitForDummyWindowHost(10000) ? 1 : 0; });
    EXPECT_TRUE(PumpUntil([&] { return announced >= 0; }, 15000));
    waiter.join();
    EXPECT_EQ(1, announced);
    EXPECT_NE(0u, DummyHostThreadId());
    const DWORD host = DummyHostProcessId();
    ASSERT_NE(0u, host);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, host);
    ASSERT_TRUE(process);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));
    // Without its controller window the host's watchdog ends it.
    controller.reset();
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 10000));
    CloseHandle(process);
}

TEST(DummyWindowHost, DummyWindowAnswersMatchTheLow16BitsOfTheIdAndWaitsAreBounded)
{
    // Ids past 65535 come back from VekDwh with their low 16 bits only.
    std::unique_ptr<LocalWindow> first(new LocalWindow(0x100, 1, L"VEKRemote_one"));
    std::unique_ptr<LocalWindow> wrapped(new LocalWindow(0x200, 65537, L"VEKRemote_two"));
    std::unique_ptr<LocalWindow> silent(new LocalWindow(0x300, 5, L"VEKRemote_three"));
    AddLocalWindow(first.get());
    AddLocalWindow(wrapped.get());
    AddLocalWindow(silent.get());

    HWND dummyA = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xA0));
    std::wstring name;
    EXPECT_TRUE(AttachDummyWindow(1, dummyA, &name));
    EXPECT_EQ(L"VEKRemote_one", name);
    EXPECT_EQ(dummyA, first->WaitForDummyWindow(100));
    // The second answer for wire id 1 belongs to id 65537, the first still waiting for one; a null
    // window (VekDwh could not make one) ends the wait at once.
    EXPECT_TRUE(AttachDummyWindow(1, nullptr, &name));
    EXPECT_EQ(L"VEKRemote_two", name);
    DWORD start = SteadyMs();
    EXPECT_EQ(nullptr, wrapped->WaitForDummyWindow(5000));
    EXPECT_LT(SteadyMs() - start, 1000u);
    EXPECT_FALSE(AttachDummyWindow(1, dummyA, &name)) << "nobody waits for wire id 1 any more";
    // No answer at all: the wait gives up after its bound.
    start = SteadyMs();
    EXPECT_EQ(nullptr, silent->WaitForDummyWindow(300));
    EXPECT_GE(SteadyMs() - start, 250u);

    EXPECT_TRUE(RemoveLocalWindow(first.get()));
    EXPECT_TRUE(RemoveLocalWindow(wrapped.get()));
    EXPECT_TRUE(RemoveLocalWindow(silent.get()));
    EXPECT_EQ(0u, LocalWindowCount());
}

// ---------------------------------------------------------------------------------------------
// The hello's capabilities and the launch-request records

TEST(ClientCapabilities, NotifyIconVersionFourFromTheVistaShellOn)
{
    struct VersionCase {
        DWORD major, minor, build;
        uint32_t expected;
    };
    const VersionCase cases[] = {
        {5, 0, 3900, 3},   // Windows 2000
        {6, 0, 2900, 3},   // Windows XP's shell32 6.0
        {6, 0, 5999, 3},
        {6, 0, 6000, 4},   // Windows Vista
        {6, 1, 7601, 4},   // Windows 7
        {6, 1, 0, 4},
        {10, 0, 19041, 4}, // a later major version
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(c.expected, NotifyIconVersionFor(c.major, c.minor, c.build))
            << c.major << "." << c.minor << "." << c.build;
}

TEST(LaunchRequestRecord, LatinOneWhenItFitsElseMarkedUtf8AndEveryPathComesBack)
{
    struct RecordCase {
        std::wstring path;
        bool ok;
        std::string record; // without the terminator
        bool utf8;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const RecordCase cases[] = {
        {L"C:\\a\\b.rdp", true, "C:\\a\\b.rdp", false},
        {L"C:\\caf\u00e9\\\u00ff.rdp", true, "C:\\caf\xe9\\\xff.rdp", false},
        {L"C:\\\u0436.rdp", true, mark + "C:\\\xD0\xB6.rdp", true},
        // Latin-1 throughout, but as Latin-1 it would begin with the mark and read back as UTF-8.
        {L"\u00ef\u00bb\u00bf.rdp", true, mark + "\xC3\xAF\xC2\xBB\xC2\xBF.rdp", true},
        {L"C:\\\u00e9\u65e5.rdp", true, mark + "C:\\\xC3\xA9\xE6\x97\xA5.rdp", true},
        {L"C:\\\U0001F600.rdp", true, mark + "C:\\\xF0\x9F\x98\x80.rdp", true}, // a pair is one code point
        {std::wstring(L"C:\\") + wchar_t(0xD800) + L".rdp", true, mark + "C:\\\xED\xA0\x80.rdp", true}, // a lone half
        {L"", false, "", false},
        {std::wstring(kLaunchRequestMaxBytes - 1, L'x'), true, std::string(kLaunchRequestMaxBytes - 1, 'x'), false},
        {std::wstring(kLaunchRequestMaxBytes, L'x'), false, "", false},
        // Mark (3) + 1022 two-byte characters (2044) + terminator = 2048: fits; one more does not.
        {std::wstring(1022, L'\u0436'), true, mark + [] { std::string s; for (int i = 0; i < 1022; ++i) s += "\xD0\xB6"; return s; }(), true},
        {std::wstring(1023, L'\u0436'), false, "", true},
    };
    for (const RecordCase& c : cases) {
        std::string record;
        bool utf8 = !c.utf8;
        ASSERT_EQ(c.ok, EncodeLaunchRequest(c.path, &record, &utf8)) << c.path.size() << " characters";
        EXPECT_EQ(c.utf8, utf8) << c.path.size() << " characters";
        if (!c.ok) {
            EXPECT_TRUE(record.empty());
            continue;
        }
        EXPECT_EQ(c.record + '\0', record);
        std::wstring decoded;
        ASSERT_TRUE(DecodeLaunchRequest(reinterpret_cast<const uint8_t*>(record.data()), record.size(), &decoded));
        EXPECT_EQ(c.path, decoded) << "every path comes back unit for unit";
    }

    // The reader stops at the first terminator and needs one within the record.
    const uint8_t twoPaths[] = {'a', 0, 'b', 0};
    std::wstring path;
    EXPECT_TRUE(DecodeLaunchRequest(twoPaths, sizeof(twoPaths), &path));
    EXPECT_EQ(L"a", path);
    const uint8_t unterminated[] = {'a', 'b', 'c'};
    EXPECT_FALSE(DecodeLaunchRequest(unterminated, sizeof(unterminated), &path));
    const uint8_t empty[] = {0, 'a', 0};
    EXPECT_FALSE(DecodeLaunchRequest(empty, sizeof(empty), &path));
    EXPECT_FALSE(DecodeLaunchRequest(nullptr, 4, &path));

    // Marked records: a damaged body is refused rather than read as another name.
    struct BadCase {
        std::string bytes;
        const char* why;
    };
    const BadCase bad[] = {
        {mark, "mark without a path"},
        {mark + "a\xD0", "cut sequence"},
        {mark + "\xC0\x80", "overlong zero"},
        {mark + "\xE0\x80\xAF", "overlong three-byte form"},
        {mark + "\xF4\x90\x80\x80", "beyond U+10FFFF"},
        {mark + "\xFF", "no lead byte"},
        {mark + "a\x80", "continuation without lead"},
    };
    for (const BadCase& b : bad) {
        const std::string bytes = b.bytes + '\0';
        EXPECT_FALSE(DecodeLaunchRequest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &path)) << b.why;
        EXPECT_TRUE(path.empty()) << b.why;
    }
    // Latin-1 records of the older writers read as they always did.
    const uint8_t latin[] = {'C', ':', '\\', 0xE9, 0xEF, '.', 'r', 'd', 'p', 0};
    ASSERT_TRUE(DecodeLaunchRequest(latin, sizeof(latin), &path));
    EXPECT_EQ(L"C:\\\u00e9\u00ef.rdp", path);
}

} // namespace
