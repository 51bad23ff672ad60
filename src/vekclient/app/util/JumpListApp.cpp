/*
 * Holds the process's taskbar identifier and the jump-list record built on it. setAppUserModelId
 * stores the identifier, and instance() makes it the process's identity on the first call the
 * shell accepts. Every recent-item or list call is refused while the record is not enabled.
 */
#include "app/util/JumpListApp.h"

#include "app/util/ShellFacade.h"

const QString kClientAppUserModelId = QStringLiteral("Quillmoor.VEK.RDC.1");
const QString kConnectionManagerAppUserModelId =
    QStringLiteral("Quillmoor.VEK.ConnectionManager.1");

namespace {

// Function-local statics are made on first call, so the identifier and the list exist whatever the
// order of static initialisation.
QString& globalAppUserModelId() {
    static QString id;
    return id;
}

DestinationList& processDestinationList() {
    static DestinationList list;
    return list;
}

} // namespace

void setAppUserModelId(const QString& id) { globalAppUserModelId() = id; }

QString appUserModelId() { return globalAppUserModelId(); }

bool DestinationList::appendKnownCategory(int category) {
    return begun_ && SUCCEEDED(shellFacade().appendKnownCategory(category));
}

bool DestinationList::addUserTasks(const QList<ShellLink>& tasks) {
    return begun_ && SUCCEEDED(shellFacade().addUserTasks(tasks));
}

bool DestinationList::commit() { return begun_ && SUCCEEDED(shellFacade().commitList()); }

JumpListApp& JumpListApp::instance() {
    static JumpListApp app;
    app.refresh();
    return app;
}

void JumpListApp::refresh() {
    // Once the record is enabled the identity is never set again; an empty global identifier
    // leaves it disabled until one is set.
    if (enabled_ || appUserModelId().isEmpty())
        return;
    identifier_ = appUserModelId();
    enabled_ = SUCCEEDED(shellFacade().setProcessAppId(identifier_));
}

bool JumpListApp::clearRecent() {
    return enabled_ && SUCCEEDED(shellFacade().clearRecent(identifier_));
}

bool JumpListApp::addRecentFile(const QString& path) {
    return enabled_ && SUCCEEDED(shellFacade().addRecentFile(path, identifier_));
}

bool JumpListApp::addRecentLink(const ShellLink& link) {
    return enabled_ && SUCCEEDED(shellFacade().addRecentLink(link, identifier_));
}

DestinationList& JumpListApp::beginList() {
    DestinationList& list = processDestinationList();
    // begun_ is recomputed on every call, so a failed beginList disables appendKnownCategory,
    // addUserTasks and commit on the one shared list.
    list.begun_ = enabled_ && SUCCEEDED(shellFacade().beginList(identifier_));
    return list;
}

bool setWindowAppUserModelId(HWND window, const QString& identifier) {
    return SUCCEEDED(shellFacade().setWindowAppId(window, identifier));
}
