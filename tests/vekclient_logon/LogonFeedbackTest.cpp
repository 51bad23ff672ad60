// The connection manager's feedback segment and shortcut sync, against a stand-in manager
// process: a Save renames the connection when the manager answers within 1.5 s; a silent manager
// is logged; segments too small for the name or without its end never make the client read or
// write outside them; shortcuts are synchronised only for files in the Connections folder.
#include <QAction>
#include <QDir>
#include <QSettings>
#include <cstring>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSharedMemory>
#include <QTest>
#include <QTimer>

#include "LogonFixture.h"
#include "app/settings/AppSettings.h"
#include "app/util/TextFunctions.h"
#include "dialogs/logon/ConnectionManagerFeedback.h"

using namespace logontest;

namespace {

QString fakeManagerPath() { return QCoreApplication::applicationDirPath() + "/FakeConnectionManager.exe"; }

// The stand-in manager with its segment; the destructor ends it when still running.
struct FakeManager {
    QProcess process;
    QString key;
    FakeManager(const QStringList& args) : key(args.value(1)) {
        process.start(fakeManagerPath(), args);
        EXPECT_TRUE(process.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        while (!process.canReadLine() && t.elapsed() < 15000)
            process.waitForReadyRead(200);
        EXPECT_EQ(process.readLine().trimmed(), QByteArray("ready"));
    }
    // Told to end with "2", as the client tells it, rather than killed: the manager polls under
    // the segment's lock, and a process killed while holding it leaves it taken for good, so the
    // dialog's detach at the end of the test would wait forever.
    ~FakeManager() {
        if (process.state() == QProcess::NotRunning)
            return;
        QSharedMemory segment(key);
        if (segment.attach() && segment.lock()) {
            static_cast<char*>(segment.data())[0] = '2';
            segment.unlock();
        }
        segment.detach();
        if (!process.waitForFinished(20000)) {
            ADD_FAILURE() << "the manager stand-in did not end on \"2\"";
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

struct LogonFeedback : LogonTest {
    void SetUp() override {
        LogonTest::SetUp();
        key = dir.filePath("feedback-key.rdp");  // the manager keys the segment by the file's path
        options.feedback = true;
        options.feedbackKey = key;
    }
    // Runs the dialog modally and calls action inside its loop; the action ends the dialog.
    bool runWith(std::function<void()> action) {
        QTimer::singleShot(0, action);
        return dialog->runModal();
    }
    QString key;
};

TEST_F(LogonFeedback, ManagerRenamesTheConnectionWithinTheWait) {
    const QString renamed = dir.filePath("Renamed connection.rdp");
    FakeManager manager({"answer", key, "4096", renamed});
    open(kDesktopRdp);
    qint64 elapsed = -1;
    LogRecorder log;
    runWith([&] {
        EXPECT_TRUE(options.feedback);
        EXPECT_TRUE(options.askSaveOnClose);
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(ui().btFile, Qt::LeftButton, {}, QPoint(5, 5));
        elapsed = t.elapsed();
        dialog->close();  // the save cleared the question: the dialog closes at once
    });
    EXPECT_TRUE(log.contains("Waiting for vekclientman response for new actual filename"));
    EXPECT_EQ(items.fileName(), renamed);
    EXPECT_EQ(ui().leStartName->text(), "Renamed connection");
    EXPECT_EQ(ui().laDisplayName->text(), "Renamed connection");
    EXPECT_FALSE(options.askSaveOnClose);
    // Within the wait: the client did not give up on the manager (how long that took depends on
    // the machine's load, so the log says it, not the clock).
    EXPECT_FALSE(log.contains("commWaitForFn failed"));
    EXPECT_GE(elapsed, 0);
    std::printf("rename answered after %lld ms\n", static_cast<long long>(elapsed));
    // The end of the dialog's work is told with "2"; the manager ends on it.
    dialog->commDone();
    EXPECT_TRUE(manager.process.waitForFinished(10000));
    EXPECT_EQ(manager.process.exitCode(), 0);
}

TEST_F(LogonFeedback, SilentManagerIsLoggedAndTheNameStays) {
    FakeManager manager({"silent", key, "4096"});
    open(kDesktopRdp);
    const QString before = items.fileName();
    LogRecorder log;
    qint64 elapsed = -1;
    runWith([&] {
        QElapsedTimer t;
        t.start();
        dialog->saveAction()->trigger();
        elapsed = t.elapsed();
        dialog->close();
    });
    EXPECT_TRUE(log.contains("commWaitForFn failed"));
    EXPECT_EQ(items.fileName(), before);
    EXPECT_GE(elapsed, 1300);  // 15 polls, 100 ms apart
    EXPECT_LT(elapsed, 5000);
    std::printf("silent manager given up after %lld ms\n", static_cast<long long>(elapsed));
    // The segment shows what the client wrote: "1" and "0" at the name's place.
    QSharedMemory segment(key);
    ASSERT_TRUE(segment.attach(QSharedMemory::ReadOnly));
    EXPECT_EQ(static_cast<const char*>(segment.constData())[0], '1');
    EXPECT_EQ(static_cast<const char*>(segment.constData())[522], '0');
}

TEST_F(LogonFeedback, NoSegmentMeansNoFeedbackAndNoQuestion) {
    open(kDesktopRdp);
    runWith([&] {
        EXPECT_FALSE(options.feedback);
        EXPECT_FALSE(options.askSaveOnClose);
        dialog->close();
    });
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(LogonFeedback, ManagerOpenedDialogAsksOnClose) {
    FakeManager manager({"silent", key, "4096"});
    open(kDesktopRdp);
    BoxAnswers boxes({QMessageBox::No});
    runWith([&] { dialog->close(); });
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.texts[0], "Do you want to save the connection before exiting?");
}

struct SegmentRow {
    const char* name;
    int size;
    bool terminated;
};

class LogonFeedbackSegment : public LogonTest, public ::testing::WithParamInterface<SegmentRow> {};

// The manager owns the segment's size: whatever it is, the client stays inside it.
TEST_P(LogonFeedbackSegment, AccessesStayInsideTheSegment) {
    const SegmentRow& row = GetParam();
    const QString key = dir.filePath(QString::fromLatin1(row.name));
    QSharedMemory owner(key);
    ASSERT_TRUE(owner.create(row.size));
    const int mapped = owner.size();
    char* data = static_cast<char*>(owner.data());
    std::memset(data, 'x', size_t(mapped));  // no zero anywhere unless the row asks for one
    data[0] = '0';
    if (row.terminated && mapped > 530)
        data[530] = 0;

    ConnectionManagerFeedback feedback;
    ASSERT_TRUE(feedback.attach(key));
    EXPECT_EQ(feedback.size(), mapped);
    QString name;
    const auto poll = feedback.pollFileName(name);
    if (row.terminated && mapped > 530) {
        EXPECT_EQ(poll, ConnectionManagerFeedback::Poll::NameTaken);
        EXPECT_EQ(name, "xxxxxxxx");
    } else {
        EXPECT_EQ(poll, ConnectionManagerFeedback::Poll::NoName);
        EXPECT_TRUE(name.isEmpty());
    }
    EXPECT_TRUE(feedback.writeState('1'));
    EXPECT_EQ(data[0], '1');
    if (mapped > 522) {
        EXPECT_EQ(data[522], '0');
    }
    std::printf("%s: asked %d bytes, mapped %d\n", row.name, row.size, mapped);

    // Through the dialog: a Save with this segment ends after its wait, without a name.
    options.feedback = true;
    options.feedbackKey = key;
    open(kDesktopRdp);
    ASSERT_TRUE(dialog->feedback().attach(key));
    const QString before = items.fileName();
    data[0] = '0';
    if (mapped > 522)
        data[mapped - 1] = 'x';
    QString taken;
    const bool got = dialog->commWaitForFn(taken, 300);
    EXPECT_EQ(got, row.terminated && mapped > 530);
    EXPECT_EQ(items.fileName(), before);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogonFeedbackSegment,
                         ::testing::Values(SegmentRow{"hundred", 100, false}, SegmentRow{"page_unterminated", 4096, false},
                                           SegmentRow{"page_terminated", 4096, true}),
                         [](const ::testing::TestParamInfo<SegmentRow>& info) { return std::string(info.param.name); });

// ---- shortcut sync ---------------------------------------------------------------------------------

struct LogonShortcuts : LogonTest {
    void SetUp() override {
        LogonTest::SetUp();
        marker = dir.filePath("synced.txt");
        qputenv("VEK_FAKE_MANAGER_MARKER", QDir::toNativeSeparators(marker).toLocal8Bit());
        AppSettings::instance()->setValue("VEKConnectionManager", QDir::toNativeSeparators(fakeManagerPath()));
        ASSERT_TRUE(QDir().mkpath(LogonDialog::connectionsFolder()));
    }
    void TearDown() override {
        AppSettings::instance()->remove("VEKConnectionManager");
        LogonTest::TearDown();
    }
    int syncCount() {
        QFile f(marker);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    }
    QString marker;
};

TEST_F(LogonShortcuts, OnlyFilesInTheConnectionsFolder) {
    open(kDesktopRdp);
    const QString outside = dir.filePath("outside.rdp");
    EXPECT_TRUE(dialog->syncShortcuts(outside));
    const QString inside = joinPath(LogonDialog::connectionsFolder(), "inside.rdp");
    EXPECT_TRUE(dialog->syncShortcuts(inside));
    ASSERT_TRUE(vektest::WaitFor([&] { return syncCount() >= 1; }, 15000));
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("/syncshortcuts\n"));
    // The outside file started nothing: no second line comes.
    EXPECT_FALSE(vektest::WaitFor([&] { return syncCount() >= 2; }, 1500));

    // Save of a file in the folder synchronises (feedback is off).
    options.feedback = false;
    items.setFileName(inside);
    dialog->saveAction()->trigger();
    EXPECT_TRUE(vektest::WaitFor([&] { return syncCount() >= 2; }, 15000));

    // No manager configured, or one that is missing: nothing to do, and no failure.
    AppSettings::instance()->setValue("VEKConnectionManager", dir.filePath("missing.exe"));
    EXPECT_TRUE(dialog->syncShortcuts(inside));
    AppSettings::instance()->remove("VEKConnectionManager");
    EXPECT_TRUE(dialog->syncShortcuts(inside));
}

TEST_F(LogonShortcuts, AManagerThatCannotStartIsReported) {
    const QString notAProgram = writeFile("manager.exe", QByteArray("this is no program"));
    AppSettings::instance()->setValue("VEKConnectionManager", notAProgram);
    open(kDesktopRdp);
    const QString inside = joinPath(LogonDialog::connectionsFolder(), "reported.rdp");
    items.setFileName(inside);
    BoxAnswers boxes({QMessageBox::Ok});
    dialog->saveAction()->trigger();
    EXPECT_EQ(boxes.texts, QStringList({"Shortcut syncing failed."}));
    EXPECT_TRUE(QFileInfo::exists(inside));  // the file is saved all the same
}

} // namespace
