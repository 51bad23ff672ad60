#pragma once
// One session of the session window under Wine: the stand-in control loaded from the build, a
// private session registry object, the window's outside services recorded (message boxes answered
// from a queue, plug-in exports counted, launch requests collected), the client's log captured,
// and test steps run from the module's own message loop, one per tick. A guard ends a session
// that does not end by itself, so a broken window fails the test instead of hanging it.
#include "app/control/RdpControlLibrary.h"
#include "app/settings/Items.h"
#include "app/startup/CommandLineOptions.h"
#include "session/registry/SessionRegistry.h"
#include "session/window/CHostActiveXModule.h"
#include "StandInSupport.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RecordedBox {
    HWND owner;
    QString text;
    QString caption;
    UINT type;
};

class SessionHarness {
public:
    explicit SessionHarness(const std::wstring& name);
    ~SessionHarness();

    // Before run: the mode the window runs in (called in place of the mode decision).
    std::function<void(CMainWindow&)> mode;
    // Before run: called in place of applying the settings to the control (nothing when unset).
    std::function<void(CMainWindow&)> apply;
    // Test steps, run in order from the message loop, one per tick (100 ms apart).
    void step(std::function<void(CMainWindow&)> action) { m_steps.push_back(std::move(action)); }
    // Runs the session to its end; false when the guard had to end it. The first session of a
    // program also loads the client's dialogs and the control for the first time: at load 45 that
    // took up to 26 s, and once more than 30 s.
    bool run(bool ownModeRequested = false, DWORD guardMs = 120000);

    CMainWindow& window() { return m_module->window(); }
    CHostActiveXModule& module() { return *m_module; }

    // Log lines as "<category>|<items>", e.g. "Termination|\"1\"".
    QStringList log() const;
    // Index of the first line at or after from whose category is category and whose items start
    // with items; -1 when none.
    int find(const char* category, const QString& items, int from = 0) const;

    standintest::StandInSession standIn;
    RdpControlLibrary library;
    SessionRegistry registry;
    GovaConfig::Items settings;
    CommandLineOptions options;

    std::vector<RecordedBox> boxes;
    std::deque<int> boxAnswers; // IDOK when empty
    int channelExits = 0, gotDisconnects = 0, clipAlls = 0, jumpLists = 0;
    QStringList notified;
    bool notifyResult = true;
    bool timedOut = false;
    int stepsRun = 0;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    static void CALLBACK Guard(HWND, UINT, UINT_PTR, DWORD);

    std::unique_ptr<CHostActiveXModule> m_module;
    std::vector<std::function<void(CMainWindow&)>> m_steps;
    UINT_PTR m_tick = 0, m_guard = 0;
};

// Message numbers of the plug-in's registered messages, as the plug-in gets them.
UINT PluginMessage(const wchar_t* name);
