// A second client process for the registry tests: opens the registry for a key the way a client
// started by the user would, and reports what happened on standard output (every log line too,
// so a test can see how far it got). Exit code: the open result, or 90+ for a usage error.
//
//   join KEY TEXT1 TEXT2 [options]          open and report the result
//   serve-or-join KEY TEXT1 [options]       open; when serving, take requests until one arrives
//   abandon-lock KEY                        take the key's lock and end without releasing it
// options: --go EVENT (wait for a manual-reset event first), --pending MS, --delivery MS,
//          --poll MS (how often a joiner looks at the record), --serve MS (how long a serving
//          probe waits for a request), --ts (the TS mode flag)
// A serving probe publishes a window of its own, as a client publishes its session window.
#include "app/log/LogCategory.h"
#include "session/registry/SessionKey.h"
#include "session/registry/SessionLock.h"
#include "session/registry/SessionRegistry.h"

#include <QString>
#include <QStringList>

#include <windows.h>

#include <cstdio>

namespace {

void printLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void logToStdout(QtMsgType, const QMessageLogContext&, const QString& message)
{
    printLine(QStringLiteral("log: ") + message);
}

QStringList arguments()
{
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::fromWCharArray(args[i]);
    LocalFree(args);
    return list;
}

QString option(const QStringList& args, const char* name)
{
    const int at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

bool waitForGo(const QStringList& args)
{
    const QString go = option(args, "--go");
    if (go.isEmpty())
        return true;
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(go.utf16()));
    if (!event)
        return false;
    printLine(QStringLiteral("ready"));
    const bool released = WaitForSingleObject(event, 30000) == WAIT_OBJECT_0;
    CloseHandle(event);
    return released;
}

QString windowText(quintptr window)
{
    return QStringLiteral("0x") + QString::number(qulonglong(window), 16);
}

} // namespace

int main()
{
    qInstallMessageHandler(logToStdout);
    setEnabledCategoryNames(QStringLiteral("all"));
    const QStringList args = arguments();
    if (args.size() < 3)
        return 90;
    const QString command = args.at(1);
    const QString key = args.at(2);

    if (command == QLatin1String("abandon-lock")) {
        SessionLock* lock = new SessionLock(sessionLockName(key)); // never closed: the process ends
        if (!lock->acquire(5000))
            return 92;
        printLine(QStringLiteral("holding"));
        ExitProcess(0);
    }

    SessionRegistry registry;
    SessionRegistry::Timing timing;
    if (!option(args, "--pending").isEmpty())
        timing.pendingWaitMs = option(args, "--pending").toULong();
    if (!option(args, "--delivery").isEmpty())
        timing.deliveryWaitMs = option(args, "--delivery").toULong();
    timing.pollMs = option(args, "--poll").isEmpty() ? 20 : option(args, "--poll").toULong();
    registry.setTiming(timing);
    const bool ownMode = !args.contains(QStringLiteral("--ts"));

    SessionRecord request;
    request.text1 = args.size() > 3 ? args.at(3) : QString();
    if (command == QLatin1String("join"))
        request.text2 = args.size() > 4 ? args.at(4) : QString();
    else if (command != QLatin1String("serve-or-join"))
        return 91;
    if (!waitForGo(args))
        return 93;

    quintptr window = 0;
    const int code = registry.open(key, request, ownMode, window);
    printLine(QStringLiteral("code %1 window %2").arg(code).arg(windowText(window)));
    if (command == QLatin1String("serve-or-join") && code == SessionRegistry::Created) {
        const HWND window = CreateWindowExW(0, L"STATIC", L"registry probe", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            nullptr, nullptr);
        registry.setServerWindow(reinterpret_cast<quintptr>(window));
        printLine(QStringLiteral("serving window %1").arg(windowText(reinterpret_cast<quintptr>(window))));
        const ULONGLONG end = GetTickCount64() + option(args, "--serve").toULong();
        SessionRecord taken;
        while (GetTickCount64() < end) {
            if (registry.takeRequest(taken)) {
                printLine(QStringLiteral("took ") + taken.text1);
                break;
            }
            Sleep(20);
        }
    }
    return code;
}
