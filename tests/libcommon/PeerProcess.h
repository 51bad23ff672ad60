#pragma once
// Starts libcommon_transport_peer.exe (beside the test program) as a second process, so the
// transports are tested across a real process boundary. The destructor ends a peer that is still
// running, so a failed test never leaves one behind.

#include <windows.h>

#include <string>

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess()
    {
        if (m_process) {
            if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0)
                TerminateProcess(m_process, 99);
            CloseHandle(m_process);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // args: the peer's arguments, separated by blanks.
    bool Start(const std::string& args)
    {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string exe(self);
        exe = exe.substr(0, exe.find_last_of('\\') + 1) + "libcommon_transport_peer.exe";
        std::string commandLine = "\"" + exe + "\" " + args;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        return true;
    }

    // The exit code, or 0xFFFFFFFF when the peer did not end within timeoutMs (it is then ended).
    DWORD Wait(DWORD timeoutMs)
    {
        if (!m_process)
            return 0xFFFFFFFF;
        if (WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(m_process, 99);
            WaitForSingleObject(m_process, 5000);
            CloseHandle(m_process);
            m_process = nullptr;
            return 0xFFFFFFFF;
        }
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(m_process, &code);
        CloseHandle(m_process);
        m_process = nullptr;
        return code;
    }

private:
    HANDLE m_process = nullptr;
};

// A name no other test run uses at the same time (mappings and pipes are prefix-wide).
inline std::string UniqueName(const char* what)
{
    static LONG counter = 0;
    return std::string("VekTest") + what + "-" + std::to_string(GetCurrentProcessId()) + "-"
         + std::to_string(InterlockedIncrement(&counter));
}
