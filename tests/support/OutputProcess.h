#pragma once
// Test support: a program run as a second process, its standard output and error collected while
// it runs (a pipe and a reader thread), so that a test can wait for a step the program reports.
// A program still running when the object goes is ended, so a failed test leaves none behind.
#include "StartProcess.h"
#include "WaitUntil.h"

#include <mutex>
#include <string>
#include <thread>
#include <windows.h>

class OutputProcess {
public:
    OutputProcess() = default;
    ~OutputProcess() { Wait(0); }
    OutputProcess(const OutputProcess&) = delete;
    OutputProcess& operator=(const OutputProcess&) = delete;

    // The full path of a program in the folder of this test program.
    static std::wstring Beside(const wchar_t* fileName)
    {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring path(self);
        return path.substr(0, path.find_last_of(L"\\/") + 1) + fileName;
    }

    // program: full path; arguments: the rest of the command line, quoted as the program needs.
    // False (GetLastError tells why) when it cannot be started.
    bool Start(const std::wstring& program, const std::wstring& arguments, DWORD creationFlags = 0)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            return false;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION info = {};
        std::wstring line = L"\"" + program + L"\"";
        if (!arguments.empty())
            line += L" " + arguments;
        const BOOL started = CreateProcessRetryingLostStart(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                                                            creationFlags, nullptr, nullptr, &startup, &info);
        const DWORD error = GetLastError();
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            SetLastError(error);
            return false;
        }
        CloseHandle(info.hThread);
        m_process = info.hProcess;
        m_reader = std::thread([this, readEnd] {
            char buffer[512];
            DWORD got = 0;
            while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_output.append(buffer, got);
            }
            CloseHandle(readEnd);
        });
        return true;
    }

    // The exit code, or 0xFFFFFFFF when the program did not end within timeoutMs (it is then
    // ended). The output is complete afterwards.
    DWORD Wait(DWORD timeoutMs)
    {
        DWORD code = 0xFFFFFFFF;
        if (m_process) {
            if (WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0)
                GetExitCodeProcess(m_process, &code);
            else
                TerminateProcess(m_process, 99);
            WaitForSingleObject(m_process, 5000);
            CloseHandle(m_process);
            m_process = nullptr;
        }
        if (m_reader.joinable())
            m_reader.join();
        return code;
    }

    // True once the output holds the text, false when timeoutMs passed first.
    bool WaitForOutput(const std::string& text, DWORD timeoutMs)
    {
        return WaitUntil([&] { return Output().find(text) != std::string::npos; }, timeoutMs, 10);
    }

    std::string Output()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_output;
    }

private:
    HANDLE m_process = nullptr;
    std::thread m_reader;
    std::mutex m_lock;
    std::string m_output;
};
