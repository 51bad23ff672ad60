// A connection file on a share, picked with the logon dialog's Open.. or Save as.., whose choosers
// answer in Qt's form ("//server/share/app.rdp"), then Connect: the dialog keeps the file in the
// form a command line names it, the run records it as its recent item, and the clients the run
// starts after the session (the own-mode fallback, the edit relaunch after Retry) take it for their
// connection file (an argument that starts with '/' is an option to them). The relaunched client is
// the startup tests' child, which parses its real command line as the client does. Wine maps
// \\server\share to the prefix's dosdevices\unc\server\share; this program has a prefix of its own.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>

#include "LogonFixture.h"
#include "MessagePump.h"
#include "app/startup/Relaunch.h"
#include "app/startup/RetryCopy.h"
#include "app/startup/RunDecisions.h"
#include "app/util/JumpListApp.h"
#include "app/util/JumpListItems.h"
#include "vekclient_util/RecordingShell.h"

using namespace logontest;

namespace {

const QString kShare = QStringLiteral("\\\\server\\share");

std::wstring W(const QString& s) { return s.toStdWString(); }

// The share's folder inside this program's prefix; empty when there is no prefix to put it in.
QString shareFolderInPrefix() {
    const QString prefix = qEnvironmentVariable("WINEPREFIX");
    return prefix.isEmpty() ? QString()
                            : QStringLiteral("Z:") + QDir::toNativeSeparators(prefix) + "\\dosdevices\\unc\\server\\share";
}

// A relaunched client: a copy of the startup tests' child in a folder of its own, which reports
// what its parse found in "<program>.result".
class RelaunchedChild {
public:
    RelaunchedChild() {
        const QString bin = QCoreApplication::applicationDirPath();
        folder = QDir::toNativeSeparators(QDir::temp().filePath(
            QStringLiteral("vekshare-%1-%2").arg(GetCurrentProcessId()).arg(++count_)));
        program = folder + "\\vekclient.exe";
        registry = QDir::toNativeSeparators(bin + "/extrasettings.dat");
        ok = QDir().mkpath(folder) &&
             CopyFileW(W(QDir::toNativeSeparators(bin + "/vekclient_startup_child.exe")).c_str(), W(program).c_str(), FALSE);
    }
    ~RelaunchedChild() {
        DeleteFileW(W(program + ".result").c_str());
        DeleteFileW(W(program).c_str());
        RemoveDirectoryW(W(folder).c_str());
    }
    // Starts the child as the run loop starts a relaunch; its report as key and value per line.
    QMap<QString, QString> run(const QStringList& arguments) {
        QMap<QString, QString> report;
        if (!relaunchDetached(program, arguments + QStringList{"/registry", registry})) {
            startError = GetLastError();
            return report;
        }
        QFile result(program + ".result");
        if (!PumpUntil([&] { return result.open(QIODevice::ReadOnly); }, 30000))
            return report;
        for (const QString& line : QString::fromUtf8(result.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const int blank = line.indexOf(' ');
            report.insert(line.left(blank), blank < 0 ? QString() : line.mid(blank + 1));
        }
        result.close();
        DeleteFileW(W(program + ".result").c_str());
        return report;
    }

    QString folder, program, registry;
    bool ok = false;
    DWORD startError = 0; // the last error of a start that failed

private:
    static int count_;
};
int RelaunchedChild::count_ = 0;

struct LogonShareFile : LogonTest {
    QueuedPrompts prompts;

    void SetUp() override {
        LogonTest::SetUp();
        const QString inPrefix = shareFolderInPrefix();
        ASSERT_FALSE(inPrefix.isEmpty()) << "WINEPREFIX is not set";
        ASSERT_TRUE(QDir().mkpath(inPrefix)) << inPrefix.toStdString();
        // The share is the prefix's folder: what is written through one is read through the other.
        QFile probe(kShare + "\\probe.txt");
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly) && probe.write("share") == 5) << probe.errorString().toStdString();
        probe.close();
        QFile seen(inPrefix + "\\probe.txt");
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
        ASSERT_EQ(seen.readAll(), QByteArray("share"));
        seen.remove();
    }
};

TEST_F(LogonShareFile, PickedFileKeepsItsNameThroughTheRelaunches) {
    struct Case {
        const char* name;
        bool open;       // Open.. (else Save as..)
        bool fileGiven;  // the client was started with a file: Connect writes a temporary copy
        const char* file;
    };
    const Case cases[] = {
        {"Open.. then Connect", true, true, "app.rdp"},
        {"Save as.. then Connect", false, false, "saved.rdp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shareFile = kShare + "\\" + QLatin1String(c.file);
        QFile::remove(shareFile);
        dialog.reset();
        options = CommandLineOptions();
        options.directConnect = false;
        options.compactView = false;
        options.fileGiven = c.fileGiven;
        if (c.open) {
            QFile file(shareFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kOwnRemoteAppRdp) > 0);
            file.close();
            open(kDesktopRdp, "started.rdp");
        } else {
            open(kOwnRemoteAppRdp, "started.rdp");
        }
        const QString chosen = "//server/share/" + QLatin1String(c.file);
        prompts.paths << chosen;
        BoxAnswers boxes;
        if (c.open)
            dialog->onBnConnectionSettingsOpen();
        else
            dialog->onBnConnectionSettingsSaveAs();
        EXPECT_EQ(items.fileName(), shareFile) << "the chooser answered " << chosen.toStdString();
        dialog->onBnConnect();
        ASSERT_EQ(dialog->result(), QDialog::Accepted) << boxes.texts.join('\n').toStdString();
        EXPECT_EQ(boxes.count(), 0) << boxes.texts.join('\n').toStdString();
        EXPECT_EQ(dialog->temporaryFile().isEmpty(), !c.fileGiven);
        EXPECT_TRUE(QFile(shareFile).size() > 0);

        // What the run keeps as the user's file, and its recent item after logon.
        const QString named = dialog->namedFile();
        EXPECT_EQ(named, shareFile);
        {
            RecordingShell shell;
            setAppUserModelId(kClientAppUserModelId);
            UpdateSessionJumpList(nullptr, &items, false, named);
            EXPECT_EQ(shell.files, QStringList{shareFile});
        }

        // The clients started after the session, each with the run's values in a copy of its own.
        struct Relaunch {
            const char* name;
            bool fallback;
        };
        for (const Relaunch& r : {Relaunch{"fallback", true}, Relaunch{"edit after Retry", false}}) {
            SCOPED_TRACE(r.name);
            RelaunchedClient relaunch;
            relaunch.connectionFile = named;
            relaunch.retryCopy = writeRetryCopy(items);
            ASSERT_FALSE(relaunch.retryCopy.isEmpty());
            const QStringList arguments =
                r.fallback ? fallbackRelaunchArguments(relaunch, false, false) : editRelaunchArguments(relaunch);
            RelaunchedChild child;
            ASSERT_TRUE(child.ok) << "could not prepare the child's folder";
            const QMap<QString, QString> report = child.run(arguments);
            ASSERT_FALSE(report.isEmpty()) << "no report from " << arguments.join(' ').toStdString()
                                           << " (start error " << child.startError << ")";
            EXPECT_EQ(report.value("parse"), QString("ok"));
            EXPECT_EQ(report.value("file"), shareFile) << arguments.join(' ').toStdString();
            EXPECT_EQ(report.value("fileGiven"), QString("1"));
            EXPECT_EQ(report.value("direct"), QString(r.fallback ? "1" : "0")) << "the fallback connects at once";
            EXPECT_EQ(report.value("server"), QString("apps.example.test:3390"));
            EXPECT_EQ(report.value("recent"), shareFile);
            EXPECT_FALSE(QFile::exists(relaunch.retryCopy)) << "the child reads its copy and removes it";
        }
        QFile::remove(dialog->temporaryFile());
        QFile::remove(shareFile);
    }
}

} // namespace
