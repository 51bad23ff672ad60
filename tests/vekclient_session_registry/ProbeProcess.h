#pragma once
// Runs the registry probe (beside the test program) as a second client process and collects its
// output while it runs, so a test can wait for a step it reports. A probe still running when the
// object goes is ended, so a failed test leaves none behind.
#include <OutputProcess.h>

#include <QString>
#include <QStringList>

#include <string>

class ProbeProcess {
public:
    bool start(const QStringList& args)
    {
        QString arguments;
        for (const QString& arg : args)
            arguments += (arguments.isEmpty() ? QString() : QStringLiteral(" ")) + quote(arg);
        return process_.Start(OutputProcess::Beside(L"vekclient_session_registry_probe.exe"),
                              arguments.toStdWString(), CREATE_NO_WINDOW);
    }

    // The exit code, or 0xFFFFFFFF when the probe did not end within timeoutMs (it is then ended).
    DWORD wait(DWORD timeoutMs) { return process_.Wait(timeoutMs); }
    // True once the output holds text, false when timeoutMs passed first.
    bool waitForOutput(const std::string& text, DWORD timeoutMs) { return process_.WaitForOutput(text, timeoutMs); }
    std::string output() { return process_.Output(); }

private:
    static QString quote(const QString& arg)
    {
        // Enough for the probe's arguments: no argument ends in a backslash or holds a quote.
        return QLatin1Char('"') + arg + QLatin1Char('"');
    }

    OutputProcess process_;
};
