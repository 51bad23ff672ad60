#pragma once
// Program launch from the client's PKT_EXECUTE, and the one-time shell initialisation.
//
// A session whose alternate shell is not the desktop shell lacks the per-user shell set-up on
// Windows Vista and later. When it is missing, "runonce.exe /AlternateShellStartup" runs once on a
// thread of its own (ExecuteParallel) and every launch is held in the ExecutionQueue until it has
// ended, so that no program starts into a half-initialised profile. The tray window's ShellInit
// timer starts the held launches once the initialisation is done; later launches start at once.

#include <verify/VekVerify.h>

#include <libcommon/Mutex.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <windows.h>

// One launch: program, parameters and working directory (the last two may be absent).
struct LaunchEntry {
    std::wstring program;
    std::optional<std::wstring> parameters;
    std::optional<std::wstring> directory;
};

// What the initialisation thread runs: its own SHELLEXECUTEINFOW (cbSize 112 on x64) and the
// generation it belongs to, so that a run started by an earlier hello ends without marking a
// later initialisation done.
struct ExecuteParallelState {
    SHELLEXECUTEINFOW info;
    uint32_t generation;
};

// The held launches in arrival order, with the initialisation's done flag. The test of the flag
// and the append are one step under one lock: a launch that arrives while the task thread starts
// the held ones is either held and started by that run, or finds the queue empty and done and
// starts at once after them. It is never appended to a queue nobody runs any more.
class ExecutionQueue {
public:
    typedef bool (*Executor)(const LaunchEntry& entry);

    ExecutionQueue();
    ExecutionQueue(const ExecutionQueue&) = delete;
    ExecutionQueue& operator=(const ExecutionQueue&) = delete;

    // Appends the launch and returns true while launches are held: the initialisation is not
    // done, or launches held before are not all started yet. False: start it at once.
    bool AddIfHeld(const LaunchEntry& entry);
    // Appends unconditionally ("ExecutionQueue.Add\n").
    void Add(const LaunchEntry& entry);
    // On the task thread once the initialisation is done: starts the held launches one by one in
    // arrival order. Stops (leaving the rest held) when a new initialisation began meanwhile.
    void RunAll();
    // One held launch ("ExecutionQueue.Execute\n"); false when it could not be started.
    bool Execute(const LaunchEntry& entry);

    // The done flag: cleared when an initialisation starts (its generation is returned), set when
    // the initialisation of that generation ends or when none is needed.
    uint32_t BeginInitialisation();
    void FinishInitialisation(uint32_t generation);
    void MarkDone();
    bool IsDone();
    size_t Count();

    // Test seams: what starts a launch (ShellExecuteExW by default), and a fresh state.
    void SetExecutorForTests(Executor executor);
    void ResetForTests();

private:
    Mutex m_lock;
    std::deque<LaunchEntry> m_entries;
    bool m_done;
    // RunAll took an entry and has not started it yet: a new launch must queue behind it.
    bool m_draining;
    uint32_t m_generation;
    Executor m_execute;
};

ExecutionQueue& TheExecutionQueue();

// ShellExecuteExW of the launch with nShow SW_SHOW; on failure the message box "The program %s was
// not found..." with the error code in hexadecimal, and false.
bool StartLaunch(const LaunchEntry& entry);
// The message box text for a failed launch (at most 4096 characters).
std::wstring LaunchFailureText(const std::wstring& program, DWORD error);

// The callback given to ProcessAppstruct by the PKT_EXECUTE handler: unpacks the app struct
// (bounded by receivedSize), holds or starts the program. 0 success, 1 failure.
int WINAPI LaunchApplication(const void* appStruct, uint32_t receivedSize, void* context);

// Every client hello reply, before anything else of it: starts the shell initialisation when it
// is needed, else marks it done.
void InitializeShell();
// Whether the per-user shell set-up is missing (the Contacts known folder cannot be found) on
// Windows Vista or later.
bool NeedsShellInitialization();
// The initialisation thread (argument: a new ExecuteParallelState it deletes): 0 runonce ended,
// 1 it could not be started, 2 no process handle, 4 the wait failed. Always marks its generation
// done.
DWORD WINAPI ExecuteParallel(LPVOID state);

// After a successful PKT_EXECUTE, at most once per process.
void RunAutoStart();
