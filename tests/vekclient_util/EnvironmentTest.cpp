// The Microsoft client's add-in list of a profile, the locale check and the taskbar button
// removal. Writes "Software\Microsoft\Terminal Server Client" of the current user: own prefix.
#include <gtest/gtest.h>

#include <QSettings>
#include <QWidget>
#include <cstdio>

#include "UtilTestSupport.h"
#include "app/util/Environment.h"

namespace {

const char kClientKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Terminal Server Client";

void writeAddins(const QString& profile, const QList<QPair<QString, QString>>& addins) {
    QSettings s(kClientKey, QSettings::NativeFormat);
    s.beginGroup(profile);
    s.remove("Addins");
    s.beginGroup("Addins");
    for (const auto& a : addins) {
        if (a.second.isNull())
            s.setValue(a.first + "/Other", 1);
        else
            s.setValue(a.first + "/Name", a.second);
    }
    s.sync();
}

TEST(ReadClientAddins, ProfileAfterDefault) {
    writeAddins("Default", {{"rdpdr", "C:\\Windows\\rdpdr.dll"}, {"empty", ""}});
    writeAddins("Work", {{"b-addin", "b.dll"}, {"a-addin", "a.dll"}, {"noname", QString()}});

    QStringList list{"kept"};
    EXPECT_TRUE(readClientAddins("Work", list));
    // The settings list child groups in their own (sorted) order; empty and missing names skipped.
    EXPECT_EQ(list, (QStringList{"kept", "C:\\Windows\\rdpdr.dll", "a.dll", "b.dll"}));

    QStringList defaults;
    EXPECT_TRUE(readClientAddins("Default", defaults));
    EXPECT_EQ(defaults, QStringList{"C:\\Windows\\rdpdr.dll"});

    QStringList unknown;
    EXPECT_TRUE(readClientAddins("NoSuchProfile", unknown));
    EXPECT_EQ(unknown, QStringList{"C:\\Windows\\rdpdr.dll"});
}

TEST(ReadClientAddins, NothingStored) {
    QSettings(kClientKey, QSettings::NativeFormat).remove("");
    QStringList list;
    EXPECT_TRUE(readClientAddins("Work", list));
    EXPECT_TRUE(list.isEmpty());
}

TEST(CheckLocale, DigitsRoundTrip) {
    TestApp();
    EXPECT_TRUE(checkLocale());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Wine may lack the taskbar list; either the button goes or one of the three reasons is logged.
TEST(RemoveTaskbarButton, RealWindow) {
    TestApp();
    QWidget w;
    w.setWindowTitle("VekUtilTaskbar");
    w.show();
    LogRecorder log;
    const bool removed = removeTaskbarButton(reinterpret_cast<HWND>(w.winId()));
    const bool logged = log.contains("Could not obtain ITaskBarList") ||
                        log.contains("Could not obtain ITaskBarList2") ||
                        log.contains("Could not initialize taskbar");
    if (removed) {
        EXPECT_FALSE(logged) << log.text().toStdString();
    } else if (logged) {
        EXPECT_TRUE(log.contains("\"Taskbar\")")) << log.text().toStdString();
    }
    std::printf("removed=%d %s\n", int(removed), qPrintable(log.text()));
    // The window itself is untouched and COM is balanced: a second call behaves the same.
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(w.winId())));
    LogRecorder again;
    EXPECT_EQ(removeTaskbarButton(reinterpret_cast<HWND>(w.winId())), removed);
}

} // namespace
