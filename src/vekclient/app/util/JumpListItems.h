#pragma once
// The jump-list updates over the client's connection settings and application settings. Kept in
// a header so that the utilities library does not depend on the settings library; a program
// that calls these links both.
#include <windows.h>

#include "app/settings/AppSettings.h"
#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "app/util/JumpListUpdate.h"

class ItemsJumpListSettings : public JumpListSettings {
public:
    explicit ItemsJumpListSettings(const GovaConfig::Items& items) : items_(items) {}
    QString value(const QString& key) const override { return items_.value(key); }
    QString fileName() const override { return items_.fileName(); }
    QString defaultFilePath() const override { return GovaConfig::defaultRdpFilePath(); }

private:
    const GovaConfig::Items& items_;
};

// After logon, for a client not grouped with the connection manager; nothing without settings.
inline bool UpdateJumpList(const GovaConfig::Items* settings) {
    if (!settings)
        return false;
    const ItemsJumpListSettings view(*settings);
    return UpdateJumpList(&view);
}

// After logon, for a client started with /groupwithcm.
inline bool UpdateConnectionManagerJumpList(HWND window, const GovaConfig::Items* settings) {
    if (!settings)
        return false;
    const ItemsJumpListSettings view(*settings);
    return UpdateConnectionManagerJumpList(window, &view);
}

// The start-up list with the connection manager named by the application settings.
inline void initJumpLists() { initJumpLists(AppSettings::connectionManagerPath()); }
