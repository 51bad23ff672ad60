#include "SessionHarness.h"

#include "app/log/LogCategory.h"
#include "qt/QtTestApp.h"

#include <QMutex>

namespace {
SessionHarness* g_current = nullptr;
QMutex g_logMutex;
QStringList g_log;

// Rewrites a message into "category|items"; any message that does not start with (" or lacks both
// separators is stored unchanged. The mutex guards the list because Qt calls the handler on
// whichever thread logs.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    // "(\"0x000f\",\"Termination\") \"1\"" -> "Termination|\"1\""
    QString line = message;
    const int close = line.indexOf(QStringLiteral("\") "));
    const int comma = line.indexOf(QStringLiteral("\",\""));
    if (line.startsWith(QStringLiteral("(\"")) && comma > 0 && close > comma)
        line = line.mid(comma + 3, close - comma - 3) + QLatin1Char('|') + line.mid(close + 3).trimmed();
    QMutexLocker lock(&g_logMutex);
    g_log << line;
}
} // namespace

// Removes every queued message on this thread and dispatches all of them except WM_QUIT, so a
// stale quit cannot end a later loop; the emptying is repeated three times.
static void drainQuit() {
    MSG message;
    for (int round = 0; round < 3; ++round)
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message != WM_QUIT) DispatchMessageW(&message);
}

UINT PluginMessage(const wchar_t* name) { return RegisterWindowMessageW(name); }

SessionHarness::SessionHarness(const std::wstring& name) : standIn(name) {
    vektest::TestApp();
    standintest::EnsureApplication();
    OleInitialize(nullptr);
    setEnabledCategoryNames(QStringLiteral("all"));
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    qInstallMessageHandler(&captureMessage);
    library.loadControlClass(QString::fromStdWString(standintest::StandInPath()), CLSID_MsRdpClient7NotSafeForScripting);

    SessionServices services;
    // Each box is recorded first, then answered from the front of boxAnswers; once the queue is
    // empty the answer is IDOK.
    services.messageBox = [this](HWND owner, const QString& text, const QString& caption, UINT type) {
        boxes.push_back({owner, text, caption, type});
        if (boxAnswers.empty()) return IDOK;
        const int answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    };
    services.virtualChannelExit = [this] { ++channelExits; };
    services.gotDisconnect = [this] { ++gotDisconnects; };
    services.clipAll = [this] { ++clipAlls; };
    services.notifyClientPlugin = [this](const QString& path) {
        notified << path;
        return notifyResult;
    };
    services.closePluginSharedMemory = [] {};
    services.updateJumpList = [this](HWND, const GovaConfig::Items*, bool, bool) { ++jumpLists; };
    // The mode decision is replaced by the test's mode callback, if one is set, and always reports
    // success.
    services.detectRemoteAppMode = [this](CMainWindow& window, bool) {
        if (mode) mode(window);
        return true;
    };
    services.applyControlSettings = [this](CMainWindow& window) {
        if (apply) apply(window);
        return true;
    };
    // The services capture this, so the harness must outlive the module; the destructor releases
    // the module first.
    m_module.reset(new CHostActiveXModule(library, registry, std::move(services)));
}

SessionHarness::~SessionHarness() {
    // The module was built on library and registry, so it goes before the library is unloaded.
    m_module.reset();
    drainQuit();
    library.unload();
    qInstallMessageHandler(nullptr);
    OleUninitialize();
}

bool SessionHarness::run(bool ownModeRequested, DWORD guardMs) {
    drainQuit();
    g_current = this;
    timedOut = false;
    // Timers with no window are delivered through DispatchMessage, so both callbacks run inside
    // RunSession's own message loop.
    m_tick = SetTimer(nullptr, 0, 100, &Tick);
    m_guard = SetTimer(nullptr, 0, guardMs, &Guard);
    m_module->RunSession(&settings, ownModeRequested, &options);
    KillTimer(nullptr, m_tick);
    KillTimer(nullptr, m_guard);
    // The guard may have posted a WM_QUIT of its own: it must not end the next session's loop on
    // this thread.
    drainQuit();
    g_current = nullptr;
    return !timedOut;
}

void CALLBACK SessionHarness::Tick(HWND, UINT, UINT_PTR, DWORD) {
    SessionHarness* self = g_current;
    if (!self || self->stepsRun >= static_cast<int>(self->m_steps.size())) return;
    // Steps wait until the window exists, so the first step never sees a window without a handle.
    if (!self->window().m_hWnd) return;
    // The step may pump messages itself: it must not run again meanwhile.
    const int index = self->stepsRun++;
    self->m_steps[static_cast<size_t>(index)](self->window());
}

void CALLBACK SessionHarness::Guard(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_current) return;
    g_current->timedOut = true;
    PostQuitMessage(99);
}

QStringList SessionHarness::log() const {
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

// find("Termination", "\"1\"") builds the prefix "Termination|1"; the line "Termination|\"1\""
// also becomes "Termination|1" once its quotes are removed, so it matches. A negative from counts
// as 0.
int SessionHarness::find(const char* category, const QString& items, int from) const {
    const QStringList lines = log();
    // Quotes around text items are the log format's business, not the window's.
    QString prefix = QString::fromLatin1(category) + QLatin1Char('|') + items;
    prefix.remove(QLatin1Char('"'));
    for (int i = qMax(from, 0); i < lines.size(); ++i)
        if (QString(lines[i]).remove(QLatin1Char('"')).startsWith(prefix)) return i;
    return -1;
}
