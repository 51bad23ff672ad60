#pragma once
// The client's executable module around one session: RunSession creates the session window
// (PreMessageLoop), runs the message loop until the window is destroyed, and then
// (PostMessageLoop) unregisters the container classes and frees the control's library, which is
// safe only once no call of the control is on the stack any more.
#include "session/host/ExeModule.h"
#include "session/window/CMainWindow.h"

class CHostActiveXModule : public vekhost::ExeModule {
public:
    CHostActiveXModule(RdpControlLibrary& library, SessionRegistry& registry, SessionServices services);
    ~CHostActiveXModule() override;

    bool RunSession(GovaConfig::Items* settings, bool ownMode, CommandLineOptions* options);

    HRESULT PreMessageLoop(int showCommand) override;
    HRESULT PostMessageLoop() override;

    CMainWindow& window() { return m_window; }

private:
    RdpControlLibrary& m_library;
    SessionRegistry& m_registry;
    CMainWindow m_window;
};
