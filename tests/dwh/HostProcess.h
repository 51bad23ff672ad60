// VekDwh.exe started by a test as the plug-in starts it, and a session of it with a fake
// controller. Every process started here is ended by its owner, so no test leaves one behind.
#pragma once

#include "FakeController.h"

#include <WaitUntil.h>

#include <windows.h>

#include <functional>
#include <string>

// The folder of the running test program (where VekDwh.exe and the helpers are built).
std::wstring BinDir();

// Owns a started process; ends it (TerminateProcess) when it is still running at destruction.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // program: full path; arguments: the rest of the command line. stdoutPipe: receives the read
    // end of a pipe on the child's standard output. desktop: the desktop to start it on (null:
    // this process's).
    bool Start(const std::wstring& program, const std::wstring& arguments, HANDLE* stdoutPipe = nullptr,
               const wchar_t* desktop = nullptr);

    DWORD Id() const { return m_id; }
    HANDLE Handle() const { return m_process; }
    bool IsRunning() const;
    // True when the process ended within the time; exitCode gets its exit code.
    bool WaitExit(DWORD timeoutMs, DWORD* exitCode = nullptr);
    void Terminate();

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// A running VekDwh whose controller is a FakeController of this process.
class HostSession {
public:
    // desktop: the desktop of both the controller and the host (null: this process's). Launches
    // "VekDwh.exe <controller>" and waits for VEK_INIT and VEK_INIT2.
    explicit HostSession(const wchar_t* desktop = nullptr);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool Started() const { return m_started; }
    FakeController& Controller() { return m_controller; }
    ChildProcess& Host() { return m_host; }
    DWORD HostThreadId() const { return m_hostThread; }

    // VEK_DW_NEW for the id; the dummy window from the answer, or null when none came.
    HWND NewDummy(int32_t id);
    void DeleteDummy(int32_t id);
    // Everything posted to the host so far has been handled, and so has the round trip's own
    // window: a dummy window made (VEK_DW_NEW, answered) and deleted (gone).
    bool Sync();

private:
    FakeController m_controller;
    ChildProcess m_host;
    DWORD m_hostThread = 0;
    bool m_started = false;
    int32_t m_syncId = 40000;
};
