#pragma once
// The part of the session window that decides the connection's mode and applies the connection
// settings to the control before Connect. The session window derives from it, so the members keep
// the names the window uses everywhere (m_ownSeamless, m_fullScreenRect, ...), and supplies the
// three window operations the settings need.
#include "session/apply/AxPropertyApplier.h"
#include "session/apply/FallbackCertHash.h"
#include "session/mode/RemoteAppMode.h"
#include "session/mode/VekAppMessageNumbers.h"

#include <QRect>
#include <QSize>

namespace GovaConfig { class Items; }

class ControlSettingsSession : public RemoteAppModeState {
public:
    ControlSettingsSession() = default;
    virtual ~ControlSettingsSession() = default;
    ControlSettingsSession(const ControlSettingsSession&) = delete;
    ControlSettingsSession& operator=(const ControlSettingsSession&) = delete;

    // Decides the mode (session/mode/RemoteAppMode.h) into the members; registers the seven
    // plug-in messages in the own mode. Always true.
    bool DetectRemoteAppMode(bool ownModeRequested);
    // Applies the settings to the control in their order, with the values the mode forces.
    // Always true: a failing property is logged and the next one is applied.
    bool ApplyControlSettings();
    bool NeedsRemoteAppFallback() const { return m_tryingTsRemoteApp; }
    // Puts back the certificate hash a fallback run replaced. The session window calls it in
    // OnConnected, OnDisconnected, after a failed Connect and in its teardown, so that every end of
    // the session gives the user's hash back; a killed process leaves a record that the next
    // start restores (FallbackCertHash::restoreAbandoned). Harmless when nothing is pending.
    void RestoreCertHash() { m_certHash.restore(); }

protected:
    // Window operations of the session window.
    virtual void EnterRemoteAppPreview(bool force) = 0;
    virtual void resizeMainWindow(int width, int height) = 0;
    virtual void updateFrameSize(bool force) = 0;
    // The control turned out to have no RemoteApp support and the session reverted to the own
    // mode: the plug-in, which the run loop prepared only for an own-mode start, needs its ring
    // and the launch request now.
    virtual void preparePluginForOwnMode() {}

    GovaConfig::Items* m_settings = nullptr; // of this run, owned by the caller
    bool m_fallback = false;                 // the run was started with "fallback"
    bool m_ownModeRequested = false;         // the run loop asked for the own mode
    VekAppMessageNumbers m_messages;         // the seven plug-in messages (own mode only)
    AxPropertyApplier m_applier;
    // Left, top, right, bottom with the last two inclusive (QRect's own convention).
    QRect m_fullScreenRect = QRect(QPoint(0, 0), QPoint(-1, -1));
    QSize m_frameExtra = QSize(-1, -1);
    QSize m_maxTrackSize = QSize(-1, -1);
    FallbackCertHash m_certHash;             // m_savedCertHash and m_certHashExisted live here
};
