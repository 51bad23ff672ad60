#pragma once
// Every client log line starts with a category: qDebug() << LogMain << "session done";
// A process-wide filter (setEnabledCategoryNames) decides per category whether the line is
// written; the message handler adds the level word and hands the line to the log back end.
#include <QDebug>
#include <QString>

class LogCategory {
public:
    constexpr LogCategory(int id, const char* name) : id_(id), name_(name) {}
    int id() const { return id_; }
    const char* name() const { return name_; }

private:
    int id_;
    const char* name_;
};

// The client's 23 categories.
extern const LogCategory LogActiveXEvent;       // 1 "ActiveX Event"
extern const LogCategory LogActiveX;            // 2 "ActiveX"
extern const LogCategory LogRemoteAppPreview;   // 3
extern const LogCategory LogWindowing;          // 4
extern const LogCategory LogVEKSeamless;        // 5
extern const LogCategory LogWindowEvent;        // 6 "Window Event"
extern const LogCategory LogShellJumpLists;     // 7 "Shell/JumpLists"
extern const LogCategory LogSubclassing;        // 8
extern const LogCategory LogSubclassingWS;      // 9 "Subclassing/WS"
extern const LogCategory LogMain;               // 10
extern const LogCategory LogAnonymousPipeServer;// 11 "AnonymousPipe/Server"
extern const LogCategory LogAnonymousPipeClient;// 12 "AnonymousPipe/Client"
extern const LogCategory LogMyCrypt;            // 13
extern const LogCategory LogGovaConfig;         // 14
extern const LogCategory LogTermination;        // 15
extern const LogCategory LogRemoteApp;          // 16
extern const LogCategory LogWidgetConfig;       // 17
extern const LogCategory LogDisplay;            // 18
extern const LogCategory LogNetworking;         // 19
extern const LogCategory LogOS;                 // 20
extern const LogCategory LogSecurity;           // 21
extern const LogCategory LogTaskbar;            // 22
extern const LogCategory LogRemoteAppHost;      // 23

// Starts a line: ("0x000a","Main")  — then the line's items, each followed by a blank.
QDebug writeCategoryPrefix(QDebug stream, const LogCategory& category);
inline QDebug operator<<(QDebug stream, const LogCategory& category) {
    return writeCategoryPrefix(stream, category);
}

bool isCategoryEnabled(int id, const char* name);
// Names separated by ";" (empty parts skipped); "all" enables every category.
void setEnabledCategoryNames(const QString& names);
void installDebugMessageHandler();
void debugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
