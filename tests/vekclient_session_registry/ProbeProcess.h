#pragma once
// Runs the registry probe (beside the test program) as a second client process and collects its
// output while it runs, so a test can wait for a step it reports. A probe still running when the
// object goes is ended, so a failed test leaves none behind.
#include <windows.h>

#include <QString>
#include <QStringList>

#include <mutex>
#include <string>
#include <thread>

class ProbeProcess {
public:
    ProbeProcess() = default;
    ~ProbeProcess()
    {
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
                TerminateProcess(process_, 99);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
        if (reader_.joinable())
            reader_.join();
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    bool start(const QStringList& args)
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        QString exe = QString::fromWCharArray(self);
        exe = exe.left(exe.lastIndexOf(QLatin1Char('\\')) + 1) + QStringLiteral("vekclient_session_registry_probe.exe");
        QString commandLine = quote(exe);
        for (const QString& arg : args)
            commandLine += QLatin1Char(' ') + quote(arg);

        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            return false;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION pi = {};
        std::wstring line = commandLine.toStdWString();
        const BOOL started = CreateProcessW(reinterpret_cast<const wchar_t*>(exe.utf16()), &line[0], nullptr,
                                            nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            return false;
        }
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        reader_ = std::thread([this, readEnd] {
            char buffer[512];
            DWORD got = 0;
            while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, got);
            }
            CloseHandle(readEnd);
        });
        return true;
    }

    // The exit code, or 0xFFFFFFFF when the probe did not end within timeoutMs (it is then ended).
    DWORD wait(DWORD timeoutMs)
    {
        if (!process_)
            return 0xFFFFFFFF;
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_, &code);
        else
            TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
        CloseHandle(process_);
        process_ = nullptr;
        if (reader_.joinable())
            reader_.join();
        return code;
    }

    // True once the output holds text, false when timeoutMs passed first.
    bool waitForOutput(const std::string& text, DWORD timeoutMs)
    {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        while (GetTickCount64() < end) {
            if (output().find(text) != std::string::npos)
                return true;
            Sleep(10);
        }
        return output().find(text) != std::string::npos;
    }

    std::string output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

private:
    static QString quote(const QString& arg)
    {
        // Enough for the probe's arguments: no argument ends in a backslash or holds a quote.
        return QLatin1Char('"') + arg + QLatin1Char('"');
    }

    HANDLE process_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
};
