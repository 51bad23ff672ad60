#pragma once
// The client's taskbar identity and its jump list. The process groups its taskbar buttons under
// one application identifier; the jump list holds a "Recent" category and the client's tasks.
// Everything goes through the shell façade: a shell without jump lists switches the feature off.
#include <QList>
#include <QString>
#include <windows.h>

#include "app/util/ShellLink.h"

extern const QString kClientAppUserModelId;            // "Quillmoor.VEK.RDC.1"
extern const QString kConnectionManagerAppUserModelId; // "Quillmoor.VEK.ConnectionManager.1"

// The process-wide client identifier, set by start-up before any window is shown.
void setAppUserModelId(const QString& id);
QString appUserModelId();

// The process's custom destination list (the jump list being built at start-up).
class DestinationList {
public:
    bool isBegun() const { return begun_; }
    bool appendKnownCategory(int category);
    bool addUserTasks(const QList<ShellLink>& tasks);
    bool commit();

private:
    friend class JumpListApp;
    bool begun_ = false;
};

class JumpListApp {
public:
    // A disabled record without identifier.
    JumpListApp() = default;
    // A record for one window that already carries the identifier.
    JumpListApp(const QString& identifier, bool enabled)
        : identifier_(identifier), enabled_(enabled) {}

    // The process-wide record; each call while it is not enabled tries again to take the global
    // identifier for the process.
    static JumpListApp& instance();
    // The step instance() takes: with a global identifier and not yet enabled, make it the
    // process's identifier; enabled when the shell accepts it.
    void refresh();

    bool isEnabled() const { return enabled_; }
    QString identifier() const { return identifier_; }

    bool clearRecent();
    bool addRecentFile(const QString& path);
    bool addRecentLink(const ShellLink& link);
    DestinationList& beginList();

private:
    QString identifier_;
    bool enabled_ = false;
};

// Gives one window its own identifier (an empty identifier removes it).
bool setWindowAppUserModelId(HWND window, const QString& identifier);
