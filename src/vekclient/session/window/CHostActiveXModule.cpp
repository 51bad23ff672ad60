/*
 * Drives one session through the module's message loop. RunSession hands the settings, mode and
 * options to the window before WinMain, because WinMain's PreMessageLoop creates the window and
 * its WM_CREATE reads them to connect. After the loop, PostMessageLoop ends the container support
 * that PreMessageLoop started. It frees the control's library only if the window's teardown asked
 * for it.
 */
#include "session/window/CHostActiveXModule.h"

#include "app/control/RdpControlLibrary.h"
#include "app/log/LogCategory.h"
#include "app/startup/CommandLineOptions.h"
#include "session/host/AxHost.h"
#include "session/registry/SessionRegistry.h"

CHostActiveXModule::CHostActiveXModule(RdpControlLibrary& library, SessionRegistry& registry, SessionServices services)
    : m_library(library), m_registry(registry), m_window(*this, library, registry, std::move(services)) {}

CHostActiveXModule::~CHostActiveXModule() = default;

bool CHostActiveXModule::RunSession(GovaConfig::Items* settings, bool ownMode, CommandLineOptions* options) {
    m_window.m_settings = settings;
    m_window.m_ownModeRequested = ownMode;
    m_window.m_fallback = options && options->fallback;
    m_window.m_options = options;
    WinMain(SW_SHOW);
    qDebug() << LogTermination << "Done WinMain";
    return true;
}

HRESULT CHostActiveXModule::PreMessageLoop(int showCommand) {
    HRESULT hr = vekhost::ExeModule::PreMessageLoop(showCommand);
    if (FAILED(hr)) return hr;
    vekhost::AxWinInit();
    const RECT rect{100, 100, 500, 500};
    // A window whose creation failed has torn down and posted WM_QUIT: the loop ends at once and
    // PostMessageLoop still cleans up.
    if (!m_window.Create(nullptr, rect, L"Remote Desktop Connection", MainWindowTraits::kStyle, WS_EX_APPWINDOW)) {
        m_window.teardown();
        return S_OK;
    }
    ShowWindow(m_window.m_hWnd, showCommand);
    // Only the registry's server publishes its handle. A failed publish is recorded rather than
    // treated as an error, so a busy registry does not end the session.
    if (m_registry.isServer()) {
        m_window.m_windowPublished = m_registry.setServerWindow(reinterpret_cast<quintptr>(m_window.m_hWnd));
        SetForegroundWindow(m_window.m_hWnd);
    }
    return S_OK;
}

HRESULT CHostActiveXModule::PostMessageLoop() {
    qDebug() << LogTermination << "PostMessageLoop";
    vekhost::AxWinTerm();
    if (m_window.unloadPending()) m_library.unload();
    return vekhost::ExeModule::PostMessageLoop();
}
