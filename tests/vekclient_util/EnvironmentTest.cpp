// The Microsoft client's add-in list of a profile, the locale check and the taskbar button
// removal. Writes "Software\Microsoft\Terminal Server Client" of the current user: own prefix.
#include <gtest/gtest.h>

#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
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

// Settings are stored as decimal texts and must read back whatever the user's locale. Each row
// is a locale that writes numbers its own way (other digits, other separators): the check passes
// there without a box. A check that formatted or read its digits through the locale would stop the
// client for such users, which under the build machine's own locale no test would see.
TEST(CheckLocale, PassesWithoutABoxUnderLocalesThatWriteNumbersTheirOwnWay) {
    TestApp();
    struct Case {
        const char* name;
        QLocale locale;
        int number;          // the locale writes it otherwise than plain decimal digits
    };
    const Case cases[] = {
        {"German: group separator '.'", QLocale(QLocale::German, QLocale::Germany), 1000},
        {"Arabic (Egypt): Arabic-Indic digits", QLocale(QLocale::Arabic, QLocale::Egypt), 7},
        {"Persian: Extended Arabic-Indic digits", QLocale(QLocale::Persian, QLocale::Iran), 7},
        {"Marathi: Devanagari digits", QLocale(QLocale::Marathi, QLocale::India), 7},
    };
    // A box the check shows is recorded and closed, so that a failing check fails the test at
    // once instead of waiting for a user.
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->windowTitle() + ": " + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(20);
    const QLocale previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.locale.toString(c.number), QString::number(c.number)) << "the locale data is missing";
        QLocale::setDefault(c.locale);
        boxes.clear();
        EXPECT_TRUE(checkLocale());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
    }
    QLocale::setDefault(previous);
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
    } else {
        ADD_FAILURE() << "the button stayed and no reason was logged: " << log.text().toStdString();
    }
    std::printf("removed=%d %s\n", int(removed), qPrintable(log.text()));
    // The window itself is untouched and COM is balanced: a second call behaves the same.
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(w.winId())));
    LogRecorder again;
    EXPECT_EQ(removeTaskbarButton(reinterpret_cast<HWND>(w.winId())), removed);
}

} // namespace
