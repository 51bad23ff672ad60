/*
 * Starts the programs the client asks for, holding them back while the per-user shell set-up runs.
 * LaunchApplication turns the client's structure into a LaunchEntry and either queues it in
 * TheExecutionQueue or starts it at once. InitializeShell checks whether runonce.exe must run,
 * opens a generation with BeginInitialisation, and waits for runonce on a thread of its own, whose
 * end marks the queue done. RunAll then starts the held entries in order, one at a time.
 * Generations keep an older runonce from ending a newer hold.
 */
#include "ShellLaunch.h"

#include "ShellTray.h"

#include <libcommon/DebugLog.h>

#include <atomic>
#include <shellapi.h>
#include <shlobj.h>
#include <cwchar>

#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "the shell passes a 112-byte SHELLEXECUTEINFOW");
#endif

namespace {

// Upper bound, in characters, of the failure message.
constexpr size_t kLaunchFailureChars = 4096;
constexpr DWORD kFullPathChars = 260;

// FOLDERID_Contacts: missing until the per-user shell set-up has run.
const GUID kFolderIdContacts = {0x56784854, 0xC6CB, 0x462B, {0x81, 0x69, 0x88, 0xE3, 0x50, 0xAC, 0xB8, 0x82}};

// An absent optional becomes null, so ShellExecuteExW passes no parameters or uses the current
// directory.
const wchar_t* OrNull(const std::optional<std::wstring>& text) { return text ? text->c_str() : nullptr; }

} // namespace

// m_done starts false, so launches are held until an initialisation ends or MarkDone runs.
ExecutionQueue::ExecutionQueue() : m_done(false), m_draining(false), m_generation(0), m_execute(&StartLaunch) {}

// Cases: before the set-up ends, the entry is queued. While RunAll drains, it is queued behind the
// others, keeping the order. When the set-up is done, the queue idle and empty, it returns false
// and the caller starts the entry itself.
bool ExecutionQueue::AddIfHeld(const LaunchEntry& entry)
{
    MutexLock lock(m_lock);
    if (m_done && !m_draining && m_entries.empty())
        return false;
    VEK_LOG("ExecutionQueue.Add\n");
    m_entries.push_back(entry);
    return true;
}

// Queues whatever the state, unlike AddIfHeld.
void ExecutionQueue::Add(const LaunchEntry& entry)
{
    MutexLock lock(m_lock);
    VEK_LOG("ExecutionQueue.Add\n");
    m_entries.push_back(entry);
}

void ExecutionQueue::RunAll()
{
    for (;;) {
        LaunchEntry entry;
        {
            MutexLock lock(m_lock);
            // A new initialisation began: what is left waits for its end.
            if (!m_done || m_entries.empty()) {
                m_draining = false;
                return;
            }
            // Makes AddIfHeld queue new entries behind this one rather than let them start ahead
            // of it.
            m_draining = true;
            entry = std::move(m_entries.front());
            m_entries.pop_front();
        }
        // Started outside the lock: ShellExecuteExW and its message box may take long, and the
        // read thread must be able to hold launches meanwhile.
        Execute(entry);
    }
}

bool ExecutionQueue::Execute(const LaunchEntry& entry)
{
    VEK_LOG("ExecutionQueue.Execute\n");
    Executor execute;
    {
        MutexLock lock(m_lock);
        // Copied under the lock, so SetExecutorForTests cannot change the function during the
        // call.
        execute = m_execute;
    }
    return execute(entry);
}

// Holds launches again and returns the number that the matching FinishInitialisation must present.
uint32_t ExecutionQueue::BeginInitialisation()
{
    MutexLock lock(m_lock);
    m_done = false;
    return ++m_generation;
}

// Only the newest generation ends the hold. If runonce of generation 1 ends after generation 2
// began, then 1 differs from 2 and launches stay held.
void ExecutionQueue::FinishInitialisation(uint32_t generation)
{
    MutexLock lock(m_lock);
    if (generation == m_generation)
        m_done = true;
}

void ExecutionQueue::MarkDone()
{
    MutexLock lock(m_lock);
    ++m_generation; // a runonce still running from an earlier hello no longer decides
    m_done = true;
}

bool ExecutionQueue::IsDone()
{
    MutexLock lock(m_lock);
    return m_done;
}

size_t ExecutionQueue::Count()
{
    MutexLock lock(m_lock);
    return m_entries.size();
}

void ExecutionQueue::SetExecutorForTests(Executor executor)
{
    MutexLock lock(m_lock);
    // A null executor restores StartLaunch.
    m_execute = executor ? executor : &StartLaunch;
}

void ExecutionQueue::ResetForTests()
{
    MutexLock lock(m_lock);
    m_entries.clear();
    m_done = false;
    m_draining = false;
    ++m_generation;
}

ExecutionQueue& TheExecutionQueue()
{
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static ExecutionQueue queue;
    return queue;
}

std::wstring LaunchFailureText(const std::wstring& program, DWORD error)
{
    wchar_t code[16];
    // The code is lowercase hexadecimal with no padding, so error 2 gives "0x2".
    swprintf(code, 16, L"%lx", static_cast<unsigned long>(error));
    std::wstring text = L"The program " + program +
                        L" was not found.\nFor assistance, contact your system administrator.\nError code: 0x" + code;
    if (text.size() > kLaunchFailureChars)
        text.resize(kLaunchFailureChars);
    return text;
}

bool StartLaunch(const LaunchEntry& entry)
{
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.lpFile = entry.program.c_str();
    info.lpParameters = OrNull(entry.parameters);
    info.lpDirectory = OrNull(entry.directory);
    info.nShow = SW_SHOW;
    if (ShellExecuteExW(&info))
        return true;
    // Read right after the failure, before MessageBoxW can set another error.
    const DWORD error = GetLastError();
    // Blocks the calling thread until the box is closed.
    MessageBoxW(nullptr, LaunchFailureText(entry.program, error).c_str(), L"VEK RemoteApp Error", MB_ICONINFORMATION);
    return false;
}

// Returns 0 when the entry was queued or started, and 1 for a malformed structure or a failed
// start.
int WINAPI LaunchApplication(const void* appStruct, uint32_t receivedSize, void*)
{
    ApplicationDetails* details = GetApplicationDetails(appStruct, receivedSize);
    if (!details) {
        VEK_LOG("Malformed app struct (%u bytes)\n", static_cast<unsigned>(receivedSize));
        return 1;
    }
    LaunchEntry entry;
    entry.program = details->program;
    // An empty argument string counts as no parameters.
    if (details->arguments && details->arguments[0])
        entry.parameters = details->arguments;
    if (details->workingDirectory) {
        entry.directory = details->workingDirectory;
    } else {
        // The program's own folder, ending in a backslash.
        wchar_t path[kFullPathChars];
        wchar_t* filePart = nullptr;
        const DWORD length = GetFullPathNameW(details->program, kFullPathChars, path, &filePart);
        // On success the length excludes the terminator, while a buffer that is too small gives
        // the required size, so length < 260 means the path fit. Cutting at filePart turns
        // "C:\Apps\tool.exe" into "C:\Apps\".
        if (length > 0 && length < kFullPathChars) {
            if (filePart)
                *filePart = L'\0';
            entry.directory = std::wstring(path);
        }
    }
    // The entry holds its own std::wstring copies, so the details can be freed before the launch.
    FreeApplicationDetails(details);

    if (TheExecutionQueue().AddIfHeld(entry))
        return 0;
    return StartLaunch(entry) ? 0 : 1;
}

bool NeedsShellInitialization()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL known = GetVersionExW(&version);
#pragma GCC diagnostic pop
    if (!known || version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        VEK_LOG("error retrieving OS version\n");
        return false;
    }
    // A major version of 5 or lower has no known-folder function, so no set-up is run.
    if (version.dwMajorVersion <= 5) {
        VEK_LOG("too old OS\n");
        return false;
    }
    VEK_LOG("OS ok\n");
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (!shell32) {
        VEK_LOG("shell32.dll could not be loaded\n");
        return false;
    }
    VEK_LOG("Got library\n");
    typedef HRESULT(WINAPI * GetKnownFolderPath)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
    // Looked up at run time instead of linked, so a shell32 without the export only makes this
    // return false.
    auto getPath = reinterpret_cast<GetKnownFolderPath>(GetProcAddress(shell32, "SHGetKnownFolderPath"));
    if (!getPath) {
        FreeLibrary(shell32);
        VEK_LOG("SHGetKnownFolderPath not found\n");
        return false;
    }
    VEK_LOG("Got func\n");
    PWSTR path = nullptr;
    const HRESULT result = getPath(kFolderIdContacts, 0, nullptr, &path);
    // Freed only after the call: the pointer belongs to the library.
    if (path)
        CoTaskMemFree(path);
    FreeLibrary(shell32);
    // A failed lookup of the contacts folder is taken as the sign that the per-user set-up has not
    // run.
    if (FAILED(result)) {
        VEK_LOG("Need to initialize shell.\n");
        return true;
    }
    VEK_LOG("No need to initialize shell.\n");
    return false;
}

// Owns state and deletes it. Return codes: 0 when runonce exited, 1 when it could not start, 2
// with no process handle, and 4 when the wait did not end normally.
DWORD WINAPI ExecuteParallel(LPVOID param)
{
    ExecuteParallelState* state = static_cast<ExecuteParallelState*>(param);
    ExecutionQueue& queue = TheExecutionQueue();
    VEK_LOG("ExecuteParallel: Thread started\n");
    DWORD result = 0;
    if (!ShellExecuteExW(&state->info)) {
        VEK_LOG("ExecuteParallel: Failed to execute.\n");
        result = 1;
    } else if (!state->info.hProcess) {
        VEK_LOG("ExecuteParallel: No process handle\n");
        result = 2;
    } else {
        const DWORD wait = WaitForSingleObject(state->info.hProcess, INFINITE);
        CloseHandle(state->info.hProcess);
        if (wait != WAIT_OBJECT_0) {
            VEK_LOG("ExecuteParallel: Other condition 0x%x\n", static_cast<unsigned>(wait));
            result = 4;
        } else {
            VEK_LOG("ExecuteParallel: Process Exited\n");
        }
    }
    // Called on every path, so a runonce that fails to start still releases the launches of its
    // generation.
    queue.FinishInitialisation(state->generation);
    delete state;
    return result;
}

void InitializeShell()
{
    VEK_LOG("InitializeShell\n");
    ExecutionQueue& queue = TheExecutionQueue();
    if (!NeedsShellInitialization()) {
        queue.MarkDone();
        return;
    }
    ExecuteParallelState* state = new ExecuteParallelState();
    state->info.cbSize = sizeof state->info;
    // SEE_MASK_NOCLOSEPROCESS supplies the hProcess the thread waits on, and SEE_MASK_FLAG_DDEWAIT
    // lets ShellExecuteExW finish any DDE conversation before returning.
    state->info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT;
    state->info.lpFile = L"runonce.exe";
    state->info.lpParameters = L"/AlternateShellStartup";
    state->info.nShow = SW_SHOW;
    state->generation = queue.BeginInitialisation();
    // The ShellInit timer stops after an initialisation has ended; this one needs it again to
    // start what it holds.
    RestartShellInitTimer();
    HANDLE thread = CreateThread(nullptr, 0, &ExecuteParallel, state, 0, nullptr);
    if (!thread) {
        VEK_LOG("Failed to init shell\n");
        delete state;
        return;
    }
    // The handle is not needed; the thread runs on and frees its state itself.
    CloseHandle(thread);
    VEK_LOG("Init shell initiated\n");
}

void RunAutoStart()
{
    static std::atomic<bool> autoStartDone{false};
    // Only the first call in the process gets past the exchange, even when calls come from several
    // threads.
    if (autoStartDone.exchange(true))
        return;
    // The autostart flag word (bit 1 the startup folders, bit 2 the Run values) is set from no
    // value yet: the start options the client sends serve only the hello packets. Until it is
    // decided which value sets it, nothing is started here.
}
