#pragma once
// The client program's own per-user settings (HKCU "Software\Quillmoor\VEK-TSC"), the per-server
// certificate hashes shared with the system's Remote Desktop client, and the two server-history
// stores. Used from the user-interface thread only.
#include <QByteArray>
#include <QString>

class QSettings;
class ServerHistoryAccess;

class AppSettings {
public:
    // The process-wide settings object, made on first use (after main set the organisation and
    // application names) and destroyed at process exit.
    static QSettings* instance();

    // 0 automatic, 1 own seamless mode, 2 TS RemoteApp; any other stored value is 0.
    static int seamlessMode();
    static bool checkDefaultHandler(bool defaultValue = true);
    static void setCheckDefaultHandler(bool check);
    static QString lastIconPath();
    static void setLastIconPath(const QString& path);
    static int importServers();
    static void setImportServers(int value);
    // A negative stored value gives the default.
    static int mruMaxCount(int defaultValue = 10);
    // Milliseconds, limited to 10 .. 10000.
    static int remoteAppHostInterval(int defaultValue = 500);
    // Stored in seconds, limited to 1 .. 60; returned in milliseconds.
    static int shellResponseTimeout(int defaultSeconds = 30);
    static QString shell(const QString& defaultValue = QStringLiteral("VekShell.exe"));
    static QString connectionManagerPath();

    // The program's folder, a separator and "VekSeamless.dll" (not stored).
    static QString pluginPath();

    // "CertHash" of HKCU (else HKLM) "Software\Microsoft\Terminal Server Client\Servers\<server>";
    // at most 128 bytes are read: a longer value counts as absent.
    static QByteArray certHash(const QString& server, bool* exists);
    // Written and deleted per user only.
    static void setCertHash(const QString& server, const QByteArray& hash, bool remove);

    // store 3: the other client's settings; every other value: the client's own.
    static void loadServerHistory(ServerHistoryAccess& history, int store);
    static void saveServerHistory(const ServerHistoryAccess& history, int store);
    // The other client's history without certificate hashes.
    static void importMicrosoftHistory(ServerHistoryAccess& history);
};
