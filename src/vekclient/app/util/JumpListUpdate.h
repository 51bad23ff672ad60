#pragma once
// The jump-list entries the client makes: the start-up list (tasks and the Recent category) and,
// after each logon, the connection as a recent item. RemoteApp connections are remembered as
// copies of their .rdp file in the client's recent folder, so that the item starts the same
// program again.
#include <QString>
#include <windows.h>

#include "app/util/ShellLink.h"

// The connection settings as the jump list reads them.
class JumpListSettings {
public:
    virtual ~JumpListSettings() = default;
    // The setting's text, or the marker "##not##set##" when it has neither value nor default.
    virtual QString value(const QString& key) const = 0;
    // The connection's .rdp file: the one the user named, which the jump list's items start.
    virtual QString fileName() const = 0;
    // The file that holds the connection's values now: a temporary copy of fileName while the
    // session runs from one (the copy goes when the run ends, so no item may name it).
    virtual QString contentFile() const { return fileName(); }
    // The client's default connection file.
    virtual QString defaultFilePath() const = 0;
};

extern const QString kNotSetMarker; // "##not##set##"

// <application data>\Quillmoor\VEK RDC\Recent
QString recentFolderPath();
// The client's own program file.
QString clientExecutablePath();
// For a connection manager file <B>\Connections\<N>.rdp: <B>\IconCache\<N>.ico; empty for a file
// in any other folder.
QString connectionManagerIconPath(const QString& connectionFile);

// The start-up list; the connection manager's task only with its path.
void initJumpLists(const QString& connectionManagerPath);
bool UpdateJumpList(const JumpListSettings* settings);
bool UpdateConnectionManagerJumpList(HWND window, const JumpListSettings* settings);
bool copyToRecent(const JumpListSettings& settings, JumpItemInfo& info);
