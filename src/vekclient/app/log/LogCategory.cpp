/*
 * Defines the 23 category objects with their ids and names, a process-wide filter of enabled
 * names, and the Qt message handler. Writing a category into a QDebug line calls
 * writeCategoryPrefix, which asks isCategoryEnabled; that test stores its verdict in the shared
 * drop flag. When Qt finishes the line it calls debugMessageHandler, which reads that flag and
 * either discards the line or writes it, with a level word, to the file log or the debugger
 * output. The flag is one for the whole process, so the handler acts on the most recent category
 * test made under the mutex.
 */
#include "app/log/LogCategory.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <windows.h>

#include <libcommon/DebugLog.h>

const LogCategory LogActiveXEvent(1, "ActiveX Event");
const LogCategory LogActiveX(2, "ActiveX");
const LogCategory LogRemoteAppPreview(3, "RemoteAppPreview");
const LogCategory LogWindowing(4, "Windowing");
const LogCategory LogVEKSeamless(5, "VEKSeamless");
const LogCategory LogWindowEvent(6, "Window Event");
const LogCategory LogShellJumpLists(7, "Shell/JumpLists");
const LogCategory LogSubclassing(8, "Subclassing");
const LogCategory LogSubclassingWS(9, "Subclassing/WS");
const LogCategory LogMain(10, "Main");
const LogCategory LogAnonymousPipeServer(11, "AnonymousPipe/Server");
const LogCategory LogAnonymousPipeClient(12, "AnonymousPipe/Client");
const LogCategory LogMyCrypt(13, "MyCrypt");
const LogCategory LogGovaConfig(14, "GovaConfig");
const LogCategory LogTermination(15, "Termination");
const LogCategory LogRemoteApp(16, "RemoteApp");
const LogCategory LogWidgetConfig(17, "WidgetConfig");
const LogCategory LogDisplay(18, "Display");
const LogCategory LogNetworking(19, "Networking");
const LogCategory LogOS(20, "OS");
const LogCategory LogSecurity(21, "Security");
const LogCategory LogTaskbar(22, "Taskbar");
const LogCategory LogRemoteAppHost(23, "RemoteAppHost");

namespace {

// The filter is used from static initialisers of other modules and from every thread: built on
// first use, never destroyed (a line written during process exit must not meet a dead mutex).
struct CategoryFilter {
    QMutex mutex;
    QStringList enabled;
    bool drop = false; // the last category test failed: the handler drops the line
};

// The function-local static pointer is initialised once, on the first call from any thread.
CategoryFilter& Filter() {
    static CategoryFilter* filter = new CategoryFilter;
    return *filter;
}

} // namespace

// The id is not used; the match is by name, case-insensitive, and an "all" entry anywhere in the
// list enables every name. With names "main;Display", Main and Display pass and Taskbar does not;
// with an empty list nothing passes.
bool isCategoryEnabled(int, const char* name) {
    CategoryFilter& f = Filter();
    QMutexLocker lock(&f.mutex);
    const QString n = QString::fromLatin1(name);
    bool enabled = false;
    for (const QString& e : f.enabled) {
        if (e.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 ||
            e.compare(n, Qt::CaseInsensitive) == 0) {
            enabled = true;
            break;
        }
    }
    // Stored for debugMessageHandler, which runs only when the whole line is complete.
    f.drop = !enabled;
    return enabled;
}

QDebug writeCategoryPrefix(QDebug stream, const LogCategory& category) {
    // A disabled category adds no prefix; the rest of the line is still built and then dropped by
    // the handler.
    if (!isCategoryEnabled(category.id(), category.name()))
        return stream;
    // For id 10 this writes "(0x000a,Main) ". nospace keeps the prefix in one piece, and space()
    // restores blanks between the items that follow.
    stream.nospace() << "(" << QString("0x%1").arg(category.id(), 4, 16, QLatin1Char('0')) << ","
                     << QString::fromLatin1(category.name()) << ") ";
    stream.space();
    return stream;
}

void setEnabledCategoryNames(const QString& names) {
    CategoryFilter& f = Filter();
    QMutexLocker lock(&f.mutex);
    // Replaces the whole list: "a;;b" gives two names, and an empty string enables nothing.
    f.enabled = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void debugMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    {
        CategoryFilter& f = Filter();
        QMutexLocker lock(&f.mutex);
        // The lock is held only to read the flag and is released before the line is written.
        if (f.drop)
            return;
    }
    const char* prefix;
    switch (type) {
    case QtDebugMsg: prefix = "Debug: "; break;
    case QtWarningMsg: prefix = "Warning: "; break;
    case QtCriticalMsg: prefix = "Critical: "; break;
    case QtFatalMsg: prefix = "Fatal: "; break;
    default: prefix = "Unknown: "; break;
    }
    const QString line = QString::fromLatin1(prefix) + message + QLatin1Char('\n');
    // Nothing is written while the log back end reports logging off.
    if (!IsLogOn())
        return;
    if (IsFileLogOn()) {
        const QByteArray utf8 = line.toUtf8();
        // The file back end gets the line as UTF-8; otherwise it goes to the debugger output as
        // UTF-16.
        WriteLog(".\\DebugClass", 112, FormatLogText("%s", utf8.constData()));
    } else {
        OutputDebugStringW(reinterpret_cast<const wchar_t*>(line.utf16()));
    }
}

// Until this runs, Qt's own handler writes every line, and the filter only decides whether the
// prefix appears.
void installDebugMessageHandler() { qInstallMessageHandler(debugMessageHandler); }
