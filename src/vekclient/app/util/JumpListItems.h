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
    // connectionFile: the file the user named when the settings were loaded from or saved to a
    // temporary copy of it; empty when the settings' own file is the user's.
    explicit ItemsJumpListSettings(const GovaConfig::Items& items, const QString& connectionFile = QString())
        : items_(items), connectionFile_(connectionFile) {}
    QString value(const QString& key) const override { return items_.value(key); }
    QString fileName() const override { return connectionFile_.isEmpty() ? items_.fileName() : connectionFile_; }
    QString contentFile() const override { return items_.fileName(); }
    QString defaultFilePath() const override { return GovaConfig::defaultRdpFilePath(); }

private:
    const GovaConfig::Items& items_;
    const QString connectionFile_;
};

// After logon, for a client not grouped with the connection manager; nothing without settings.
inline bool UpdateJumpList(const GovaConfig::Items* settings, const QString& connectionFile = QString()) {
    if (!settings)
        return false;
    const ItemsJumpListSettings view(*settings, connectionFile);
    return UpdateJumpList(&view);
}

// After logon, for a client started with /groupwithcm.
inline bool UpdateConnectionManagerJumpList(HWND window, const GovaConfig::Items* settings,
                                            const QString& connectionFile = QString()) {
    if (!settings)
        return false;
    const ItemsJumpListSettings view(*settings, connectionFile);
    return UpdateConnectionManagerJumpList(window, &view);
}

// After logon: the connection as a recent item of the client's jump list or, grouped with the
// connection manager, of the manager's.
inline void UpdateSessionJumpList(HWND window, const GovaConfig::Items* settings, bool groupWithCm,
                                  const QString& connectionFile = QString()) {
    if (groupWithCm)
        UpdateConnectionManagerJumpList(window, settings, connectionFile);
    else
        UpdateJumpList(settings, connectionFile);
}

// The start-up list with the connection manager named by the application settings.
inline void initJumpLists() { initJumpLists(AppSettings::connectionManagerPath()); }
