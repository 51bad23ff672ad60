// The logon dialog's actions: Connect (temporary file, checks, a failed save stops it), Save and
// the default-file question, read-only and public modes, Save as.., Open.. of signed, rejected
// and unsigned files, a failed Open, the close question on the close button and on Esc, and the
// server history that never takes a blank server.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "LogonFixture.h"
#include "app/rdp/ServerHistory.h"
#include "app/util/TextFunctions.h"
#include "app/settings/AppSettings.h"
#include "dialogs/values/EditValueDialog.h"
#include "dialogs/resources/ConnectFromAnywhereDialog.h"
#include "dialogs/resources/LocalDevicesAndResourcesDialog.h"
#include "dialogs/resources/RemoteAudioSettingsDialog.h"
#include "vekclient_rdp/Fixtures.h"

using namespace logontest;

namespace {

// Returns the file decoded by decodeRdpBytes, or an empty string if it cannot be opened, so a
// following contains() check fails instead of reading garbage.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? decodeRdpBytes(f.readAll()).text : QString();
}

// The LogonTest fixture plus QueuedPrompts. Tests queue file-dialog answers in prompts.paths, one
// per prompt in order, and afterwards read the titles asked and the last filter shown.
struct LogonActions : LogonTest {
    QueuedPrompts prompts;
};

// With fileGiven, Connect writes the form into a new .rdp file in the temp folder and points items
// at it, leaving the named file byte for byte.
TEST_F(LogonActions, ConnectWithANamedFileWritesATemporaryFile) {
    options.fileGiven = true;
    open(kDesktopRdp, "named.rdp");
    const QString named = items.fileName();
    const QByteArray before = readFile(named);
    // A changed server proves the temp copy holds the form and not the file's old text.
    ui().cbComputer->setEditText(QStringLiteral("changed.example.test"));
    dialog->onBnConnect();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const QString temp = items.fileName();
    EXPECT_FALSE(sameFilePath(temp, named, true));
    // sameDirectory is given a made-up file in the temp folder, so only the folders are compared.
    EXPECT_TRUE(sameDirectory(temp, QDir::tempPath() + "/x.rdp", true)) << temp.toStdString();
    EXPECT_TRUE(temp.endsWith(".rdp"));
    EXPECT_TRUE(fileText(temp).contains("full address:s:changed.example.test"));
    EXPECT_EQ(readFile(named), before);  // byte for byte
    QFile::remove(temp);
}

// Without fileGiven, Connect saves to the current file, even the default RDP file, without the
// overwrite question. A queued No would answer such a question, so a count of 0 shows none was
// asked.
TEST_F(LogonActions, ConnectSavesTheCurrentFileWithoutTheQuestionEvenForTheDefaultFile) {
    open(kDesktopRdp);
    const QString defaultFile = GovaConfig::defaultRdpFilePath();
    QDir().mkpath(QFileInfo(defaultFile).absolutePath());
    items.setFileName(defaultFile);
    BoxAnswers boxes({QMessageBox::No});
    dialog->onBnConnect();  // a question would have been answered No inside this call
    EXPECT_EQ(boxes.count(), 0) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(defaultFile));
    EXPECT_EQ(items.fileName(), defaultFile);
    QFile::remove(defaultFile);
}

TEST_F(LogonActions, SaveOnTheDefaultFileAsksAndNoKeepsTheFile) {
    open(kDesktopRdp);
    const QString defaultFile = GovaConfig::defaultRdpFilePath();
    QDir().mkpath(QFileInfo(defaultFile).absolutePath());
    QFile f(defaultFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A known content, so any save afterwards makes the bytes differ from before.
    f.write("full address:s:untouched\r\n");
    f.close();
    items.setFileName(defaultFile);
    const QByteArray before = readFile(defaultFile);
    // Both the btFile button and saveAction must ask. Each pass gets its own BoxAnswers with No,
    // and the file must stay unchanged.
    for (QObject* source : {static_cast<QObject*>(ui().btFile), static_cast<QObject*>(dialog->saveAction())}) {
        BoxAnswers boxes({QMessageBox::No});
        if (source == ui().btFile)
            QTest::mouseClick(ui().btFile, Qt::LeftButton, {}, QPoint(5, 5));
        else
            dialog->saveAction()->trigger();
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.titles[0], "Warning");
        EXPECT_EQ(boxes.texts[0], QStringLiteral("Are you sure you want to overwrite the default RDP file (%1)?").arg(defaultFile));
        EXPECT_EQ(readFile(defaultFile), before);
    }
    // Only Yes lets the save overwrite the default file.
    BoxAnswers yes({QMessageBox::Yes});
    dialog->saveAction()->trigger();
    EXPECT_EQ(yes.count(), 1);
    EXPECT_NE(readFile(defaultFile), before);
    QFile::remove(defaultFile);
}

// In read-only mode Save as.. prompts for nothing, and Save writes to a new file instead of the
// named one.
TEST_F(LogonActions, ReadOnlyWritesATemporaryFileAndPublicNothing) {
    options.readOnly = true;
    open(kDesktopRdp, "ro.rdp");
    const QString named = items.fileName();
    const QByteArray before = readFile(named);
    // A path is queued anyway, so a prompt, if one came, would be answered and would show in
    // prompts.titles.
    prompts.paths << dir.filePath("saveas.rdp");
    dialog->onBnConnectionSettingsSaveAs();
    EXPECT_TRUE(prompts.titles.isEmpty());
    QTest::mouseClick(ui().btFile, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_NE(items.fileName(), named);
    EXPECT_TRUE(QFileInfo::exists(items.fileName()));
    EXPECT_EQ(readFile(named), before);
    QFile::remove(items.fileName());

    dialog.reset();
    options.readOnly = false;
    // In public mode neither Save nor Save as.. writes or prompts. After an edit the file still
    // holds kDesktopRdp's bytes and items keep its name.
    options.publicMode = true;
    open(kDesktopRdp, "public.rdp");
    const QString publicFile = items.fileName();
    ui().cbComputer->setEditText(QStringLiteral("elsewhere.example.test"));
    QTest::mouseClick(ui().btFile, Qt::LeftButton, {}, QPoint(5, 5));
    dialog->onBnConnectionSettingsSaveAs();
    EXPECT_TRUE(prompts.titles.isEmpty());
    EXPECT_EQ(items.fileName(), publicFile);
    EXPECT_EQ(readFile(publicFile), QByteArray(kDesktopRdp));
    // Connect goes on: nothing is written in public mode.
    dialog->onBnConnect();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Public mode never writes the user's files, yet Connect must start from what the form holds:
// without a named file as with one, whether the settings held a server before or none at all.
TEST_F(LogonActions, PublicConnectUsesTheFormAndWritesOnlyATemporaryCopy) {
    struct Case {
        const char* name;
        const char* rdp;   // the settings before the dialog; nullptr: nothing read (a blank server)
        bool fileGiven;
    };
    // Three starting points for a public-mode Connect: settings naming another server with no file
    // given, no settings at all, and a named file.
    const Case cases[] = {
        {"no file, settings of another server", kDesktopRdp, false},
        {"no file, blank settings", nullptr, false},
        {"named file", kDesktopRdp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a dropped dialog and default options, so nothing carries over from
        // the case before.
        dialog.reset();
        options = CommandLineOptions();
        options.directConnect = false;
        options.publicMode = true;
        options.fileGiven = c.fileGiven;
        QString userFile;
        QByteArray before;
        if (c.rdp) {
            open(c.rdp, "public.rdp");
            userFile = items.fileName();
            before = readFile(userFile);
        } else {
            items.clearValues();
            userFile = dir.filePath("never-written.rdp");
            items.setFileName(userFile);
            bind();
        }
        ui().cbComputer->setEditText(QStringLiteral("typed.example.test"));
        EXPECT_TRUE(vektest::SaveGalleryImage(
            dialog.get(), QStringLiteral("logon_public_%1").arg(c.rdp ? (c.fileGiven ? "named" : "nofile") : "blank")));
        dialog->onBnConnect();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // After Connect the items hold the typed server, whatever they held before.
        EXPECT_EQ(items.value(QStringLiteral("full address")), "typed.example.test");
        // The user's own file stays as it was (or is never made).
        if (c.rdp)
            EXPECT_EQ(readFile(userFile), before);
        else
            EXPECT_FALSE(QFileInfo::exists(userFile));
        // The session (and the plug-in, which reads the program from the file) gets a copy of the form.
        const QString temp = items.fileName();
        // temporaryFile() reports the same copy that items now name.
        EXPECT_EQ(dialog->temporaryFile(), temp);
        EXPECT_TRUE(sameDirectory(temp, QDir::tempPath() + "/x.rdp", true)) << temp.toStdString();
        EXPECT_TRUE(fileText(temp).contains("full address:s:typed.example.test")) << fileText(temp).toStdString();
        QFile::remove(temp);
    }
}

// Save as.. asks once with the RDP filter, writes the chosen path, stores it with native
// separators, and clears both feedback and askSaveOnClose.
TEST_F(LogonActions, SaveAsWritesTheChosenFileAndEndsTheFeedback) {
    open(kDesktopRdp);
    options.feedback = true;  // not attached: nothing is written, but Save as.. ends it
    options.askSaveOnClose = true;
    const QString target = dir.filePath("copy.rdp");
    prompts.paths << target;
    dialog->onBnConnectionSettingsSaveAs();
    EXPECT_EQ(prompts.titles, QStringList({"Save as.."}));
    EXPECT_EQ(prompts.lastFilter, "RDP files (*.rdp);;All files (*.*)");
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(items.fileName(), QDir::toNativeSeparators(target)) << "as a command line names it";
    EXPECT_FALSE(options.feedback);
    EXPECT_FALSE(options.askSaveOnClose);
}

// A server of blanks only is refused with an error and the first tab is brought forward. A
// RemoteApp file with a blank program is refused and tab 3 is shown. In both, the dialog is not
// accepted.
TEST_F(LogonActions, ChecksBeforeConnecting) {
    open("username:s:x\r\n");
    {
        BoxAnswers box({QMessageBox::Ok});
        // Extended mode and tab 4 are set first, so the move back to tab 0 can be seen.
        dialog->toExtendedMode();
        ui().tabOptions->setCurrentIndex(4);
        ui().cbComputer2->setEditText(QStringLiteral("   "));
        dialog->onBnConnect();
        ASSERT_EQ(box.count(), 1);
        EXPECT_EQ(box.titles[0], "Error");
        EXPECT_EQ(box.texts[0], "Please enter a server to connect to.");
        EXPECT_EQ(ui().tabOptions->currentIndex(), 0);
        EXPECT_NE(dialog->result(), QDialog::Accepted);
    }
    open(kOwnRemoteAppRdp, "app.rdp");
    ui().leStartProgram->setText(QStringLiteral("  "));
    BoxAnswers app({QMessageBox::Ok});
    dialog->onBnConnect();
    ASSERT_EQ(app.count(), 1);
    EXPECT_EQ(app.texts[0], "Please enter a remote application to start.");
    EXPECT_EQ(ui().tabOptions->currentIndex(), 3);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
}

// The folder does not exist, so the save fails. Connect then reports the path, is not accepted and
// keeps the dialog shown; show() is called so the last check means something.
TEST_F(LogonActions, ConnectStopsAfterAFailedSave) {
    open(kDesktopRdp);
    items.setFileName(dir.filePath("missing-folder/conn.rdp"));
    BoxAnswers box({QMessageBox::Ok});
    dialog->show();
    dialog->onBnConnect();
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.titles[0], "Error");
    EXPECT_EQ(box.texts[0], "Could not save " + dir.filePath("missing-folder/conn.rdp") + ".");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(LogonActions, SignedRejectedThenUnsignedOpen) {
    dialog = std::make_unique<LogonDialog>(options);
    dialog->toExtendedMode();
    open(kDesktopRdp);
    // good is the signed fixture unchanged. bad changes one line of it so its signature no longer
    // matches. plain carries no signature. One Open per file, in that order.
    const QString good = writeFile("good-signed.rdp", fixtureBytes("signed_noattr.rdp"));
    QStringList lines = fixtureLines("signed_noattr.rdp");
    // The ASSERT makes sure the line was found; otherwise bad would equal good.
    ASSERT_TRUE(replaceLine(lines, "shell working directory:s:", "shell working directory:s:C:\\Evil"));
    const QString bad = writeFile("bad-signed.rdp", joinLines(lines).toUtf8());
    const QString plain = writeFile("plain.rdp", QByteArray(kDesktopRdp));
    prompts.paths << good << bad << plain;

    // A valid signature is accepted. The signed server field is locked while Connect stays
    // enabled.
    dialog->onBnConnectionSettingsOpen();
    EXPECT_EQ(prompts.lastFilter, "RDP files (*.rdp);;All files (*.*)");
    EXPECT_FALSE(signatureRejected);
    EXPECT_EQ(items.fileName(), QDir::toNativeSeparators(good));
    EXPECT_FALSE(ui().cbComputer2->isEnabled());
    EXPECT_TRUE(ui().bnConnect->isEnabled());

    // A rejected file disables Connect and Save but keeps Open, so another file can be chosen.
    dialog->onBnConnectionSettingsOpen();
    EXPECT_TRUE(signatureRejected);
    EXPECT_FALSE(ui().bnConnect->isEnabled());
    EXPECT_FALSE(dialog->saveAction()->isEnabled());
    EXPECT_TRUE(dialog->openAction()->isEnabled());

    // An unsigned file enables every locked control again and shows the server from kDesktopRdp.
    dialog->onBnConnectionSettingsOpen();
    EXPECT_FALSE(signatureRejected);
    EXPECT_EQ(items.fileName(), QDir::toNativeSeparators(plain));
    for (QWidget* w : {static_cast<QWidget*>(ui().bnConnect), static_cast<QWidget*>(ui().cbComputer2),
                       static_cast<QWidget*>(ui().cbConnectionType), static_cast<QWidget*>(ui().leStartProgram),
                       static_cast<QWidget*>(ui().gbLogonSettings), static_cast<QWidget*>(ui().chReconnectIfDropped)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dialog->saveAction()->isEnabled());
    EXPECT_EQ(ui().cbComputer2->currentText(), "desk.example.test");
}

// A failed Open reports the native path and keeps both the links and the edits. A later
// evaluateSettings stores the typed server beside the values from the earlier file.
TEST_F(LogonActions, AFailedOpenKeepsTheEdits) {
    open(kDesktopRdp);
    ui().cbComputer->setEditText(QStringLiteral("edited.example.test"));
    const int links = dialog->widgetConfig().linkCount();
    const QString missing = dir.filePath("nowhere/none.rdp");
    prompts.paths << missing;
    BoxAnswers box({QMessageBox::Ok});
    dialog->onBnConnectionSettingsOpen();
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.texts[0], "Could not open " + QDir::toNativeSeparators(missing) + ".");
    EXPECT_EQ(dialog->widgetConfig().linkCount(), links);
    dialog->evaluateSettings();
    EXPECT_EQ(stored("full address"), "edited.example.test");
    EXPECT_EQ(stored("alternate shell"), "notepad.exe");
}

TEST_F(LogonActions, CloseAsksAndClosesOnlyAfterASuccessfulSave) {
    open(kDesktopRdp);
    options.askSaveOnClose = true;
    dialog->show();
    // The key presses below need the dialog on screen, so the test waits for it to become visible.
    ASSERT_TRUE(vektest::WaitFor([&] { return dialog->isVisible(); }));

    // Esc asks too; Cancel keeps the dialog.
    {
        // Esc asks the same question as the close button, and Cancel keeps the dialog open.
        BoxAnswers cancel({QMessageBox::Cancel});
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        ASSERT_EQ(cancel.count(), 1);
        EXPECT_EQ(cancel.titles[0], "Warning");
        EXPECT_EQ(cancel.texts[0], "Do you want to save the connection before exiting?");
        EXPECT_TRUE(dialog->isVisible());
    }
    // Yes with a save that fails keeps the dialog (and says why).
    const QString good = items.fileName();
    items.setFileName(dir.filePath("missing-folder/x.rdp"));
    {
        // Yes starts a save into a missing folder. The second box is the error, and the dialog
        // stays open.
        BoxAnswers yesThenFailure({QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(ui().bnCancel, Qt::LeftButton);
        ASSERT_EQ(yesThenFailure.count(), 2);
        EXPECT_TRUE(yesThenFailure.texts[1].startsWith("Could not save "));
        EXPECT_TRUE(dialog->isVisible());
    }
    // Yes with a working save closes, and the file holds the form.
    items.setFileName(good);
    ui().cbComputer->setEditText(QStringLiteral("saved-on-close.example.test"));
    {
        BoxAnswers yes({QMessageBox::Yes});
        // Yes with a working save closes the dialog without accepting it, and the file then holds
        // the edited server.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_EQ(yes.count(), 1);
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(fileText(good).contains("saved-on-close.example.test"));
}

TEST_F(LogonActions, NoQuestionWithoutTheFlagAndNoClosesWithoutSaving) {
    open(kDesktopRdp);
    dialog->show();
    // Without askSaveOnClose, Cancel closes with no question.
    QTest::mouseClick(ui().bnCancel, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    dialog.reset();
    open(kDesktopRdp);
    options.askSaveOnClose = true;
    dialog->show();
    const QByteArray before = readFile(items.fileName());
    ui().cbComputer->setEditText(QStringLiteral("not-saved.example.test"));
    // With the flag, No closes the dialog and leaves the file as it was before the edit.
    BoxAnswers no({QMessageBox::No});
    dialog->close();
    EXPECT_EQ(no.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(readFile(items.fileName()), before);
}

TEST_F(LogonActions, ABlankServerNeverEntersTheHistory) {
    open(kDesktopRdp);
    // evaluateSettings puts the current server at the front of the MRU list.
    dialog->evaluateSettings();
    ServerHistory after;
    after.load();
    ASSERT_GE(after.mruCount(), 1);
    EXPECT_EQ(after.mruEntry(0), "desk.example.test");
    const int count = after.mruCount();

    // A blank server, stored by evaluateSettings or by a type change, must leave the history count
    // unchanged and every entry non-blank.
    ui().cbComputer->setEditText(QStringLiteral("  "));
    dialog->evaluateSettings();
    ui().cbConnectionType->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // signal is emitted here to reach the dialog's handler.
    emit ui().cbConnectionType->activated(1);  // a type change evaluates too
    ServerHistory again;
    again.load();
    EXPECT_EQ(again.mruCount(), count);
    for (int n = 0; n < again.mruCount(); ++n)
        EXPECT_FALSE(again.mruEntry(n).trimmed().isEmpty());
    for (int n = 0; n < again.knownCount(); ++n)
        EXPECT_FALSE(again.knownEntry(n)->server.trimmed().isEmpty());
    EXPECT_LT(ui().cbComputer->findText(QStringLiteral("  ")), 1);
}

} // namespace

namespace {

// Finds a child by object name, asserts it exists and clicks it. A failed ASSERT returns only from
// this helper. A click on a radio button also checks it.
template <class Button>
void click(QWidget& dialog, const char* name) {
    auto* button = dialog.findChild<Button*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// Each sub-dialog opens as a modal from a logon button and edits the logon settings. Afterwards
// the logon link count is back to where it was and no saved link list is left over.
TEST_F(LogonActions, SubDialogsEditTheSettingsThroughTheLogonLinks) {
    open(kDesktopRdp);
    dialog->toExtendedMode();
    dialog->show();
    const int links = dialog->widgetConfig().linkCount();
    // Each row gives the radio button, the closing button and the expected audiomode. The
    // cancelled second row leaves the "1" stored by the first.
    const struct {
        const char* choice;
        const char* closeWith;
        const char* expected;
    } audio[] = {
        {"rbPlayRemote", "bnOK", "1"},      // second choice of "audiomode": play on the remote computer
        {"rbPlayLocal", "bnCancel", "1"},   // a cancelled dialog changes nothing
        {"rbDontPlay", "bnOK", "2"},
    };
    for (const auto& row : audio) {
        bool seen = false;
        // The handler records whether the modal is the expected dialog type, then chooses and
        // closes.
        vektest::OnNextModal([&](QWidget* modal) {
            seen = qobject_cast<RemoteAudioSettingsDialog*>(modal) != nullptr;
            click<QRadioButton>(*modal, row.choice);
            click<QPushButton>(*modal, row.closeWith);
        });
        QTest::mouseClick(ui().bnRemoteAudioSettings, Qt::LeftButton);
        EXPECT_TRUE(seen) << row.choice;
        EXPECT_EQ(stored("audiomode"), row.expected) << row.choice;
        EXPECT_EQ(dialog->widgetConfig().linkCount(), links);
        EXPECT_EQ(dialog->widgetConfig().savedListCount(), 0);
    }

    bool gateway = false;
    vektest::OnNextModal([&](QWidget* modal) {
        gateway = qobject_cast<ConnectFromAnywhereDialog*>(modal) != nullptr;
        click<QRadioButton>(*modal, "rbConnectionSettingsNoGateway");
        click<QPushButton>(*modal, "bnOK");
    });
    QTest::mouseClick(ui().bnConnectFromAnywhere, Qt::LeftButton);
    EXPECT_TRUE(gateway);
    EXPECT_EQ(stored("gatewayusagemethod"), "0");
    EXPECT_EQ(dialog->widgetConfig().linkCount(), links);

    bool resources = false;
    vektest::OnNextModal([&](QWidget* modal) {
        resources = qobject_cast<LocalDevicesAndResourcesDialog*>(modal) != nullptr;
        // One click on chPorts is expected to store redirectcomports as "1".
        click<QCheckBox>(*modal, "chPorts");
        click<QPushButton>(*modal, "bnOK");
    });
    QTest::mouseClick(ui().bnLocalDevicesAndResourcesMore, Qt::LeftButton);
    EXPECT_TRUE(resources);
    EXPECT_EQ(stored("redirectcomports"), "1");
    EXPECT_EQ(dialog->widgetConfig().linkCount(), links);
    EXPECT_EQ(dialog->widgetConfig().savedListCount(), 0);
    // The logon dialog's own links still work after the sub-dialogs.
    ui().cbComputer2->setEditText(QStringLiteral("after.example.test"));
    dialog->evaluateSettings();
    EXPECT_EQ(stored("full address"), "after.example.test");
}

} // namespace

namespace {

// The file prompt returns the three-icon DLL and the selection dialog picks row 1. The icon path
// becomes "dll:1", the DLL's folder is remembered as lastIconPath, and evaluateSettings stores the
// path and a non-empty picture.
TEST_F(LogonActions, IconChoiceFromAFileWithSeveralIcons) {
    open(kDesktopRdp);
    const QString dll = QCoreApplication::applicationDirPath() + "/VekThreeIcons.dll";
    prompts.paths << dll;
    bool chosen = false;
    vektest::OnNextModal([&](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>("lwIcons");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 3);
        list->setCurrentRow(1);
        chosen = true;
        QTest::mouseClick(modal->findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    });
    dialog->onBnChangeIcon();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(prompts.lastFilter, "Icon files (*.ico;*.dll;*.exe);;All files (*.*)");
    EXPECT_EQ(dialog->iconPath(), dll + ":1");
    EXPECT_TRUE(sameFilePath(AppSettings::lastIconPath(), QCoreApplication::applicationDirPath(), true));
    dialog->evaluateSettings();
    EXPECT_EQ(stored("VEKIconPath"), dll + ":1");
    const QString png = stored("VEKIcon");
    EXPECT_FALSE(png.isEmpty());
    // Read back: the stored picture is shown again (bounded and at the label's size).
    GovaConfig::Items again;
    ASSERT_TRUE(again.loadRegistry(QStringLiteral("extrasettings.dat")));
    ASSERT_TRUE(items.saveRdpFile(dir.filePath("with-icon.rdp")));
    ASSERT_TRUE(again.loadRdpFile(dir.filePath("with-icon.rdp")));
    EXPECT_EQ(again.value(QStringLiteral("VEKIcon"), true), png);

    // A file without icons: the user is told and the icon stays.
    prompts.paths << writeFile("empty.ico", QByteArray("no icons here"));
    BoxAnswers boxes({QMessageBox::Ok});
    dialog->onBnChangeIcon();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("No icons could be found in "));
    EXPECT_EQ(dialog->iconPath(), dll + ":1");
}

TEST_F(LogonActions, ExtraSettingsAddEditAndRemove) {
    open(kDesktopRdp);
    dialog->toExtendedMode();
    ui().tabOptions->setCurrentWidget(ui().tpExtra);
    dialog->show();
    // kDesktopRdp holds no extra setting, so the tree starts empty.
    ASSERT_EQ(ui().twExtra->topLevelItemCount(), 0);
    // Add: the first addable setting with a value of the right kind.
    QString addedKey;
    vektest::OnNextModal([&](QWidget* modal) {
        auto* edit = qobject_cast<EditValueDialog*>(modal);
        ASSERT_NE(edit, nullptr);
        auto* combo = modal->findChild<QComboBox*>("cbSetting");
        // The entry is found by its name ending, since the list shows category and setting; if
        // several match, the last one is taken.
        int index = -1;
        for (int n = 0; n < combo->count(); ++n)
            if (combo->itemText(n).endsWith(".EnableCredSspSupport"))
                index = n;
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        // activated is emitted by hand because setCurrentIndex does not emit it, and currentItem
        // follows the activation.
        emit combo->activated(index);
        addedKey = edit->currentItem()->valueKey();
        modal->findChild<QLineEdit*>("leValue")->setText("0");
        QTest::mouseClick(modal->findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    });
    dialog->onBnExtraAdd();
    EXPECT_EQ(addedKey, "enablecredsspsupport");
    ASSERT_EQ(ui().twExtra->topLevelItemCount(), 1);
    // A row shows the value key, type letter and value, and the info text changes with the value.
    EXPECT_EQ(ui().twExtra->topLevelItem(0)->text(0), "enablecredsspsupport:i:0");
    EXPECT_EQ(ui().laInfoText2->text(), "No credentials will be sent to this remote computer.");

    // Edit by double click.
    vektest::OnNextModal([](QWidget* modal) {
        modal->findChild<QLineEdit*>("leValue")->setText("1");
        QTest::mouseClick(modal->findChild<QPushButton*>("bnOK"), Qt::LeftButton);
    });
    // The emitted signal stands in for a double click and opens the editor on that row.
    emit ui().twExtra->itemDoubleClicked(ui().twExtra->topLevelItem(0), 0);
    EXPECT_EQ(ui().twExtra->topLevelItem(0)->text(0), "enablecredsspsupport:i:1");
    EXPECT_EQ(stored("enablecredsspsupport"), "1");
    EXPECT_TRUE(ui().laInfoText2->text().startsWith("You will be asked for credentials"));
    vektest::SaveGalleryImage(dialog.get(), "logon_extra_edited");

    // Edit with nothing selected does nothing; remove the selected row.
    ui().twExtra->clearSelection();
    dialog->onBnExtraEdit();
    ui().twExtra->topLevelItem(0)->setSelected(true);
    // Remove deletes the row and the stored value together.
    dialog->onBnExtraRemove();
    EXPECT_EQ(ui().twExtra->topLevelItemCount(), 0);
    EXPECT_FALSE(items.isSet("enablecredsspsupport"));
}

// The tree's context menu: entries enabled by the selection; a dismissed menu is logged.
TEST_F(LogonActions, ExtraContextMenuFollowsTheSelection) {
    open("full address:s:menu.example.test\r\nenablecredsspsupport:i:0\r\nautoreconnect max retries:i:5\r\n");
    dialog->toExtendedMode();
    ui().tabOptions->setCurrentWidget(ui().tpExtra);
    dialog->show();
    // Two of the three values become extra rows; full address is not shown in this tree.
    ASSERT_EQ(ui().twExtra->topLevelItemCount(), 2);
    const struct {
        int selected;
        bool edit, remove;
    } rows[] = {{0, false, false}, {1, true, true}, {2, false, true}};
    for (const auto& row : rows) {
        ui().twExtra->clearSelection();
        for (int n = 0; n < row.selected; ++n)
            ui().twExtra->topLevelItem(n)->setSelected(true);
        QStringList enabled;
        bool seen = false;
        // The menu runs its own event loop inside the emit, so this timer fires while it is open.
        // It records the enabled actions once, guarded by seen, and closes the menu, which lets
        // the emit return.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || seen)
                return;
            seen = true;
            for (QAction* a : menu->actions())
                if (a->isEnabled())
                    enabled << a->text();
            menu->close();
        });
        poll.start(20);
        LogRecorder log;
        emit ui().twExtra->customContextMenuRequested(QPoint(10, 10));
        EXPECT_TRUE(seen);
        QStringList expected = {"Add.."};
        if (row.edit)
            expected << "Edit..";
        if (row.remove)
            expected << "Remove";
        EXPECT_EQ(enabled, expected) << row.selected;
        // A menu closed without a choice is logged as cancelled.
        EXPECT_TRUE(log.contains("context menu cancelled"));
    }
}

} // namespace
