/*
 * Starts child processes, optionally on a given desktop and with a pipe on their standard output,
 * and builds a host session on top of them. The session brings up a FakeController first, launches
 * VekDwh with the controller's handle as its only argument, and waits for VEK_INIT and VEK_INIT2.
 * INIT's lParam is the host thread that later requests are posted to. The session counts as
 * started only when INIT2's lParam equals the launched process id.
 */
#include "HostProcess.h"

#include <libcommon/DummyWindowProtocol.h>

#include <StartProcess.h>

#include <vector>

std::wstring BinDir()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    size_t slash = dir.find_last_of(L"\\/");
    // Example: "C:\bin\tests.exe" gives "C:\bin"; a path with no separator gives ".".
    return slash == std::wstring::npos ? L"." : dir.substr(0, slash);
}

ChildProcess::~ChildProcess()
{
    Terminate();
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments, HANDLE* stdoutPipe,
                         const wchar_t* desktop)
{
    // Quoting keeps a program path with spaces as one token of the command line.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    // The command line goes over as a writable, NUL-terminated buffer rather than the string's own
    // storage.
    buffer.push_back(L'\0');

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring desktopName = desktop ? desktop : L"";
    // lpDesktop points into desktopName, which outlives the CreateProcess call below.
    if (desktop)
        si.lpDesktop = &desktopName[0];
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (stdoutPipe) {
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
            return false;
        // Only the write end may be inherited; the read end stays with this process.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessRetryingLostStart(program.c_str(), buffer.data(), nullptr, nullptr, stdoutPipe != nullptr, 0,
                                             nullptr, nullptr, &si, &pi);
    // Our copy of the write end is closed, so the read end reports end of file once the child's
    // copy is gone.
    if (writeEnd)
        CloseHandle(writeEnd);
    if (!ok) {
        if (readEnd)
            CloseHandle(readEnd);
        return false;
    }
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_id = pi.dwProcessId;
    if (stdoutPipe)
        *stdoutPipe = readEnd;
    return true;
}

bool ChildProcess::IsRunning() const
{
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitExit(DWORD timeoutMs, DWORD* exitCode)
{
    if (!m_process || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(m_process, exitCode);
    return true;
}

void ChildProcess::Terminate()
{
    if (!m_process)
        return;
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_process, 99);
        // The process is given up to 5 s to end before its handle is closed.
        WaitForSingleObject(m_process, 5000);
    }
    CloseHandle(m_process);
    m_process = nullptr;
    m_id = 0;
}

HostSession::HostSession(const wchar_t* desktop) : m_controller(desktop)
{
    if (!m_controller.Window())
        return;
    // The host goes on the same desktop as the controller's window.
    if (!m_host.Start(BinDir() + L"\\" + kDummyWindowHostProgram, m_controller.HandleText(), nullptr, desktop))
        return;
    ControllerMessage init = {}, init2 = {};
    if (!m_controller.WaitFor(VEK_INIT, 0, 10000, &init) || !m_controller.WaitFor(VEK_INIT2, 0, 10000, &init2))
        return;
    m_hostThread = static_cast<DWORD>(init.lParam);
    m_started = static_cast<DWORD>(init2.lParam) == m_host.Id();
}

HWND HostSession::NewDummy(int32_t id)
{
    // The host is sent a plain VEK_DW_NEW as wParam and the full id as lParam.
    if (!PostThreadMessageW(m_hostThread, m_controller.Message(), VEK_DW_NEW, id))
        return nullptr;
    ControllerMessage answer = {};
    // Only the low 16 bits of the id come back in the answer's wParam, so the match uses them:
    // 70000 is looked for as 4464.
    if (!m_controller.WaitFor(VEK_DW_NEW, static_cast<uint16_t>(id & 0xFFFF), 10000, &answer))
        return nullptr;
    return reinterpret_cast<HWND>(answer.lParam);
}

void HostSession::DeleteDummy(int32_t id)
{
    PostThreadMessageW(m_hostThread, m_controller.Message(), VEK_DW_DEL, id);
}

bool HostSession::Sync()
{
    // Sync ids count up from 40000, so no two Sync calls of one session reuse a dummy id.
    const int32_t id = m_syncId++;
    HWND window = NewDummy(id);
    if (!window)
        return false;
    DeleteDummy(id);
    // Done only once the window is gone. The newest dummy window is the host thread's active
    // window, so its destroy activates another one, which may hand the foreground to the
    // controller: left running, that would land in whatever the caller does next.
    return WaitUntil([&] { return !IsWindow(window); }, 10000);
}
