#include "DwhController.h"

#include "PluginSession.h"

#include <libcommon/DebugLog.h>
#include <libcommon/DummyWindowProtocol.h>
#include <libcommon/ProcessUtils.h>

#include <atomic>
#include <cwchar>
#include <vector>

namespace {

enum class HostState { NotStarted, Started, Failed };

constexpr DWORD kHostWaitSliceMs = 50;

std::atomic<UINT> g_message{0};
std::atomic<DWORD> g_threadId{0};
std::atomic<DWORD> g_processId{0};
std::atomic<HostState> g_state{HostState::NotStarted};

// The host started last and the session window it serves. It counts as running from its start
// on: a request for that window that comes before it announced itself (a reconnection while it
// loads) must not start a second one. A host serves one window only.
class StartedHost {
public:
    ~StartedHost() { Replace(nullptr, nullptr); }
    void Replace(HANDLE process, HWND window)
    {
        if (m_process)
            CloseHandle(m_process);
        m_process = process;
        m_window = window;
    }
    bool RunningFor(HWND window) const
    {
        return m_process && m_window == window && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
    }
    DWORD Id() const { return m_process ? GetProcessId(m_process) : 0; }
    bool Ended() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_process = nullptr;
    HWND m_window = nullptr;
};

StartedHost g_startedHost;

// Signalled when the host announced its process id (manual reset, set once).
HANDLE AnnouncedEvent()
{
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

} // namespace

UINT DummyWindowMessage()
{
    return g_message;
}

UINT RegisterDummyWindowMessage()
{
    const UINT message = RegisterWindowMessageW(kDummyWindowMessageName);
    g_message = message;
    return message;
}

std::wstring DummyWindowHostPath()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(PluginSession::Get().Values().Instance(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size())
            break;
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
    std::wstring folder(path.data());
    const size_t slash = folder.find_last_of(L"\\/");
    folder.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return folder + kDummyWindowHostProgram;
}

bool StartDummyWindowHost(HWND sessionWindow)
{
    // Every work-area request (after each reconnection) asks for the host: a second one would
    // orphan the dummy windows (and taskbar buttons) of the first, which still serves them.
    if (g_startedHost.RunningFor(sessionWindow)) {
        VEK_LOG("VekDwh %lu still runs\n", static_cast<unsigned long>(g_startedHost.Id()));
        return true;
    }
    const std::wstring program = DummyWindowHostPath();
    wchar_t handle[32];
    swprintf(handle, 32, L"%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sessionWindow)));
    const std::wstring commandLine = L"\"" + program + L"\" " + handle;
    HANDLE process = nullptr;
    const DWORD error =
        program.empty() ? ERROR_FILE_NOT_FOUND : StartProcess(program.c_str(), commandLine.c_str(), &process);
    if (error != 0) {
        VEK_LOG("failed to launch %S (%lu)\n", commandLine.c_str(), static_cast<unsigned long>(error));
        // A host from an earlier start may still be serving; only a plug-in that never had one
        // stops waiting for it.
        if (g_processId == 0)
            g_state = HostState::Failed;
        SetLastError(error);
        return false;
    }
    g_startedHost.Replace(process, sessionWindow);
    g_state = HostState::Started;
    return true;
}

void SetDummyHostThreadId(DWORD threadId)
{
    g_threadId = threadId;
}

void SetDummyHostProcessId(DWORD processId)
{
    g_processId = processId;
    if (processId)
        SetEvent(AnnouncedEvent());
}

DWORD DummyHostThreadId()
{
    return g_threadId;
}

DWORD DummyHostProcessId()
{
    return g_processId;
}

bool WaitForDummyWindowHost(DWORD timeoutMs)
{
    if (g_processId != 0)
        return true;
    if (g_state != HostState::Started) {
        VEK_LOG("No VekDwh: the window gets no taskbar button\n");
        return false;
    }
    // In slices: a plug-in that is being left stops waiting at once (task thread 1 is the one
    // waiting here, and VirtualChannelExit waits for it).
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            break;
        const DWORD slice = timeoutMs - elapsed < kHostWaitSliceMs ? timeoutMs - elapsed : kHostWaitSliceMs;
        if (WaitForSingleObject(AnnouncedEvent(), slice) == WAIT_OBJECT_0 && g_processId != 0)
            return true;
        if (g_startedHost.Ended() && g_processId == 0) {
            // It will never announce itself (a missing library, a crash at start): no window waits
            // for it again until a work-area request starts another one.
            VEK_LOG("VekDwh %lu ended before it announced itself: the window gets no taskbar button\n",
                    static_cast<unsigned long>(g_startedHost.Id()));
            g_state = HostState::Failed;
            return false;
        }
        if (PluginSession::Get().TaskThread1().IsStopping()) {
            VEK_LOG("Stopped waiting for VekDwh: the plug-in is leaving\n");
            return false;
        }
    }
    if (g_processId != 0)
        return true;
    VEK_LOG("VekDwh did not announce itself within %lu ms: the window gets no taskbar button\n",
            static_cast<unsigned long>(timeoutMs));
    return false;
}

bool PostDummyHostCommand(uint16_t code, uint32_t id)
{
    const DWORD thread = g_threadId;
    const UINT message = g_message;
    if (!thread || !message)
        return false;
    return PostThreadMessageW(thread, message, code, static_cast<LPARAM>(id)) != FALSE;
}
