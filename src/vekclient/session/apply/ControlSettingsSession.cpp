#include "session/apply/ControlSettingsSession.h"

bool ControlSettingsSession::DetectRemoteAppMode(bool ownModeRequested)
{
    if (!m_settings)
        return true;
    return ::DetectRemoteAppMode(*m_settings, ownModeRequested, this, &m_messages);
}

bool ControlSettingsSession::ApplyControlSettings()
{
    return true;
}
