#pragma once
// Shared set-up of the logon dialog tests: the application object, an item set over the shipped
// description file, connection files written into a temporary folder, a screen layout of one or
// two screens, and file choosers that answer with a given path.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

#include "app/settings/Items.h"
#include "app/startup/CommandLineOptions.h"
#include "app/util/Screens.h"
#include "dialogs/logon/FilePrompts.h"
#include "dialogs/logon/LogonDialog.h"
#include "dialogs/resources/SignatureRejected.h"
#include "qt/QtTestApp.h"
#include "vekclient_util/UtilTestSupport.h"
#include "ui_LogonDialog.h"

namespace logontest {

class FakeScreens : public ScreenProvider {
public:
    explicit FakeScreens(int count) {
        for (int n = 0; n < count; ++n)
            screens_.append(QRect(n * 1280, 0, 1280, 1024));
    }
    bool available() const override { return true; }
    QVector<QRect> screens() const override { return screens_; }
    int primaryScreen() const override { return 0; }
    bool isVirtualDesktop() const override { return screens_.size() > 1; }
    int screenNumberOf(const QWidget*) const override { return 0; }

private:
    QVector<QRect> screens_;
};

// Installs a layout of count screens while it lives.
struct ScopedScreens {
    FakeScreens screens;
    explicit ScopedScreens(int count) : screens(count) { setScreenProvider(&screens); }
    ~ScopedScreens() { setScreenProvider(nullptr); }
};

// Answers the dialog's file choosers with the next queued path (empty: cancelled) and counts them.
class QueuedPrompts : public FilePrompts {
public:
    QueuedPrompts() { setFilePrompts(this); }
    ~QueuedPrompts() override { setFilePrompts(nullptr); }
    QString openFileName(QWidget*, const QString& title, const QString&, const QString& filter) const override {
        return next(title, filter);
    }
    QString saveFileName(QWidget*, const QString& title, const QString&, const QString& filter) const override {
        return next(title, filter);
    }
    mutable QStringList paths;
    mutable QStringList titles;
    mutable QString lastFilter;

private:
    QString next(const QString& title, const QString& filter) const {
        titles.append(title);
        lastFilter = filter;
        return paths.isEmpty() ? QString() : paths.takeFirst();
    }
};

// Desktop connection with a start program, 1024 x 768, 16-bit colours, connection speed 2.
const char kDesktopRdp[] =
    "full address:s:desk.example.test\r\n"
    "username:s:alice\r\n"
    "screen mode id:i:1\r\n"
    "desktopwidth:i:1024\r\n"
    "desktopheight:i:768\r\n"
    "session bpp:i:16\r\n"
    "alternate shell:s:notepad.exe\r\n"
    "shell working directory:s:\"C:\\Work\"\r\n"
    "connection type:i:2\r\n"
    "remoteapplicationname:s:Desk\r\n";

// A remote application in the own seamless mode.
const char kOwnRemoteAppRdp[] =
    "full address:s:apps.example.test:3390\r\n"
    "remoteapplicationmode:i:1\r\n"
    "remoteapplicationprogram:s:C:\\App\\app.exe\r\n"
    "remoteapplicationcmdline:s:/open\r\n"
    "alternate shell:s:VekShell.exe\r\n"
    "VEKSeamlessMode:i:2\r\n"
    "remoteapplicationname:s:My <b>App</b>\r\n"
    "span monitors:i:1\r\n";

// A remote application through the control's own RemoteApp support.
const char kTsRemoteAppRdp[] =
    "full address:s:ts.example.test\r\n"
    "remoteapplicationmode:i:1\r\n"
    "remoteapplicationprogram:s:calc.exe\r\n"
    "alternate shell:s:rdpinit.exe\r\n"
    "VEKSeamlessMode:i:1\r\n"
    "use multimon:i:1\r\n";

// Answers the message boxes that open while it lives, in order, and records them; a box beyond
// the answers given is closed and recorded too, so a test never waits for a user.
class BoxAnswers {
public:
    explicit BoxAnswers(QList<QMessageBox::StandardButton> answers = {}) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(20);
    }
    QStringList titles, texts;
    int count() const { return texts.size(); }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // The dialog under test runs modally as well: only what it opens is answered.
        if (!modal || !modal->isVisible() || modal == handled_ || qobject_cast<LogonDialog*>(modal))
            return;
        handled_ = modal;
        auto* box = qobject_cast<QMessageBox*>(modal);
        titles << modal->windowTitle();
        texts << (box ? box->text() : QString::fromLatin1(modal->metaObject()->className()));
        QAbstractButton* button = box && !answers_.isEmpty() ? box->button(answers_.takeFirst()) : nullptr;
        // Answered from the event loop rather than from this call: an answer may open the next
        // box in a nested loop, and a timer does not fire again while its own call is running.
        QTimer::singleShot(0, modal, [modal, box, button] {
            if (button)
                button->click();
            else if (box)
                box->done(0);
            else
                modal->close();
        });
    }
    QTimer timer_;
    QList<QMessageBox::StandardButton> answers_;
    QPointer<QWidget> handled_;
};

struct LogonTest : ::testing::Test {
    QTemporaryDir dir;
    GovaConfig::Items items;
    CommandLineOptions options;
    std::unique_ptr<LogonDialog> dialog;

    void SetUp() override {
        vektest::TestApp();
        signatureRejected = false;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(items.loadRegistry(QStringLiteral("extrasettings.dat")));
        options.directConnect = false;
    }
    void TearDown() override {
        if (dialog)
            dialog->hide();
        dialog.reset();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }
    QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads the file into the item set and binds a new dialog to it.
    LogonDialog& open(const char* rdp, const char* name = "conn.rdp") {
        const QString path = writeFile(QString::fromLatin1(name), QByteArray(rdp));
        EXPECT_TRUE(items.loadRdpFile(path));
        items.setFileName(path);
        return bind();
    }
    LogonDialog& bind() {
        if (!dialog)
            dialog = std::make_unique<LogonDialog>(options);
        EXPECT_TRUE(dialog->setConfig(&items));
        return *dialog;
    }
    Ui::LogonDialog& ui() { return *dialog->form(); }
    QString stored(const char* key) { return items.value(QString::fromLatin1(key), true); }
};

} // namespace logontest
