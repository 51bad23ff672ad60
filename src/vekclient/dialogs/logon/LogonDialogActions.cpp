// The logon dialog's actions: the form copied into the settings, the checks, Connect, Save,
// Save as.., Open.., the temporary file, the icon, the extra settings and the close question.
#include "dialogs/logon/LogonDialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalBlocker>
#include <windows.h>
#include <shlobj.h>

#include "app/log/LogCategory.h"
#include "app/settings/AppSettings.h"
#include "app/settings/Items.h"
#include "app/startup/CommandLineOptions.h"
#include "app/util/FileIcons.h"
#include "app/util/Screens.h"
#include "app/util/TemporaryConnectionFile.h"
#include "app/util/TextFunctions.h"
#include "dialogs/logon/FilePrompts.h"
#include "dialogs/resources/SignatureRejected.h"
#include "dialogs/options/OptionsDialog.h"
#include "dialogs/resources/ConnectFromAnywhereDialog.h"
#include "dialogs/resources/LocalDevicesAndResourcesDialog.h"
#include "dialogs/resources/RemoteAudioSettingsDialog.h"
#include "dialogs/small/IconSelectionDialog.h"
#include "dialogs/values/EditValueDialog.h"
#include "ui_LogonDialog.h"

namespace {

// Adding, editing or removing this extra setting changes the credentials hint, so each of those
// three paths refreshes the hint after touching this key.
const QString kCredSspKey = QStringLiteral("enablecredsspsupport");

// Builds the chooser filter from the settings' extension, with an upper-case label and the
// extension as given; for an extension rdp it yields "RDP files (*.rdp);;All files (*.*)".
QString connectionFileFilter() {
    const QString extension = GovaConfig::rdpExtension();
    return QStringLiteral("%1 files (*.%2);;All files (*.*)").arg(extension.toUpper(), extension);
}

} // namespace

// Clears closeConfirmed_ so each run asks the close question afresh. The feedback flag is dropped
// before attaching and is set back only if attach succeeds, and a working link also turns on the
// save question at close. Returns true only when the dialog ended Accepted, which onBnConnect sets
// through done.
bool LogonDialog::runModal() {
    closeConfirmed_ = false;
    if (options_.feedback) {
        options_.feedback = false;
        if (feedback_.attach(options_.feedbackKey)) {
            options_.feedback = true;
            options_.askSaveOnClose = true;
        }
    }
    if (options_.publicMode)
        ui->chAllowPersistentBitmapCaching->setEnabled(false);
    if (options_.publicMode || options_.readOnly) {
        actionSave_->setEnabled(false);
        actionSaveAs_->setEnabled(false);
    }
    return exec() == QDialog::Accepted;
}

// State '2' is the same state Connect, Save as and Open write.
void LogonDialog::commDone() { commWriteState('2'); }

// The flag is cleared before the write and restored only on success, so after one failure every
// later call returns at once.
void LogonDialog::commWriteState(char state) {
    if (!options_.feedback)
        return;
    options_.feedback = false;
    if (!feedback_.writeState(state))
        return;  // a lock that fails ends the feedback for this run
    options_.feedback = true;
}

// Polls every 100 ms until the manager takes a name, the lock fails or the budget is spent; with
// 1500 ms that is at most 15 polls and 14 sleeps, since the 15th poll brings remaining to 0 and
// returns false. A lock failure leaves feedback off, while a timeout leaves it on.
bool LogonDialog::commWaitForFn(QString& fileName, int milliseconds) {
    if (!options_.feedback)
        return false;
    int remaining = milliseconds;
    for (;;) {
        options_.feedback = false;
        const ConnectionManagerFeedback::Poll poll = feedback_.pollFileName(fileName);
        if (poll == ConnectionManagerFeedback::Poll::LockFailed)
            return false;
        options_.feedback = true;
        if (poll == ConnectionManagerFeedback::Poll::NameTaken)
            return true;
        remaining -= 100;
        if (remaining <= 0)
            return false;
        Sleep(100);  // the lock is not held here
    }
}

// The per-user roaming application data folder, with the fixed subpath appended.
QString LogonDialog::connectionsFolder() {
    return joinPath(specialFolderPath(CSIDL_APPDATA), QStringLiteral("Quillmoor\\VEKRemotePackages\\Connections"));
}

// Returns true without doing anything when no manager is configured, its file is missing, or path
// lies outside the connections folder. The probe is a file name inside that folder, so
// sameDirectory compares directories. The result only tells whether the manager process started,
// not whether it finished syncing.
bool LogonDialog::syncShortcuts(const QString& path) {
    const QString manager = AppSettings::connectionManagerPath();
    if (manager.isEmpty() || !QFileInfo::exists(manager))
        return true;
    const QString probe = connectionsFolder() + QDir::separator() + QStringLiteral("dummy.rdp");
    if (!sameDirectory(path, probe, true))
        return true;
    qDebug() << LogMain << "syncing shortcuts with" << manager;
    return QProcess::startDetached(manager, {QStringLiteral("/syncshortcuts")}, QString());
}

// ---- settings from the form ---------------------------------------------------------------------

void LogonDialog::evaluateSettings() {
    qDebug() << LogMain << "Evaluating settings";
    GovaConfig::Items* items = config_.items();
    if (!items)
        return;
    // The widgets go into the settings first, so the hooks below derive their values from what the
    // form holds now.
    config_.fromWidgets();
    for (const char* hook : {"hook_resolution", "hook_performanceflags", "hook_redirectdrives",
                             "hook_remoteapplicationmode", "hook_credentials", "hook_multimonitor",
                             "hook_workingdirectory"})
        items->applyHook(QString::fromLatin1(hook), false);
    // A custom icon is stored as a base64 PNG of the shown pixmap; with the default icon both keys
    // get empty strings, so a saved file drops any earlier custom icon.
    items->setValue(QStringLiteral("VEKIcon"), GovaConfig::TypeString,
                    iconPath_.isEmpty() ? QString() : pixmapToBase64Png(ui->laIcon->pixmap(Qt::ReturnByValue)));
    items->setValue(QStringLiteral("VEKIconPath"), GovaConfig::TypeString, iconPath_);

    qDebug() << LogMain << "Updating history";
    const QString address = items->value(QStringLiteral("full address"));
    const QString host = hostOfAddress(address);
    // A blank server is no connection anyone can pick again: it never enters the history.
    if (GovaConfig::isNotSet(address) || host.trimmed().isEmpty())
        return;
    // An unset user name becomes empty, so the history records the host without a user.
    QString userName = items->value(QStringLiteral("username"));
    if (GovaConfig::isNotSet(userName))
        userName.clear();
    history_.set(host, userName, false);
    history_.addToMru(address, true);
    // The host is added to both combos only when it is missing, compared exactly and
    // case-sensitively; the blockers keep the additions from firing the computer-changed handlers.
    if (ui->cbComputer->findText(host, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        const QSignalBlocker a(ui->cbComputer), b(ui->cbComputer2);
        ui->cbComputer->addItem(host);
        ui->cbComputer2->addItem(host);
    }
    // The history is written on every evaluation that has a non-blank server.
    history_.save();
}

bool LogonDialog::validateServer() {
    // Checks whichever combo the visible view shows: cbComputer while the compact frame is shown,
    // otherwise cbComputer2. On failure it switches to the first tab, then focuses the empty box.
    const bool compact = !ui->frCompactDialog->isHidden();
    QComboBox* box = compact ? ui->cbComputer : ui->cbComputer2;
    if (!box->currentText().trimmed().isEmpty())
        return true;
    ui->tabOptions->setCurrentIndex(0);
    QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Please enter a server to connect to."),
                          QMessageBox::Ok);
    box->setFocus();
    return false;
}

bool LogonDialog::validateRemoteApp() {
    qDebug() << LogMain << "Validating RemoteApp";
    // Only connection type index 1 needs a program; tab 3 holds the start program field that gets
    // focus.
    if (ui->cbConnectionType->currentIndex() != 1 || !ui->leStartProgram->text().trimmed().isEmpty())
        return true;
    ui->tabOptions->setCurrentIndex(3);
    QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Please enter a remote application to start."),
                          QMessageBox::Ok);
    ui->leStartProgram->setFocus();
    return false;
}

// ---- connect, save, open -----------------------------------------------------------------------

void LogonDialog::onBnConnect() {
    // The RemoteApp check runs first, so when both fail the user sees its message and tab 3.
    if (!validateRemoteApp() || !validateServer())
        return;
    // connecting_ tells saveConnection that a Connect is under way: it skips its own RemoteApp
    // check, which already ran, and in public mode writes a temporary copy instead of nothing. A
    // file given on the command line is never overwritten by Connect; a temporary copy is written
    // instead.
    connecting_ = true;
    const bool saved = options_.fileGiven ? saveTemp() : saveConnection();
    connecting_ = false;
    // Connecting after a failed save would start the session with a stale file.
    if (!saved)
        return;
    logScreens(this);
    commWriteState('2');
    // Marks the close as settled, so a later close or reject does not ask the save question again.
    closeConfirmed_ = true;
    done(QDialog::Accepted);
}

bool LogonDialog::saveTemp() {
    const QString path = temporaryConnectionPath();
    qDebug() << LogMain << "onSaveTemp" << path;
    GovaConfig::Items* items = config_.items();
    if (!items)
        return false;
    evaluateSettings();
    if (!items->saveRdpFile(path)) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Could not save ") + path + QLatin1Char('.'));
        return false;
    }
    // The file the settings point at becomes namedFile_ only when there is no copy yet, or when
    // they now point elsewhere (after Open or Save as). Example: with a.rdp open, the first copy
    // sets namedFile_ to a.rdp and points the settings at the copy; a second Connect finds the
    // copy's own name and keeps a.rdp.
    if (temporaryFile_.isEmpty() || items->fileName() != temporaryFile_)
        namedFile_ = items->fileName();
    temporaryFile_ = path;
    items->setFileName(path);
    return true;
}

void LogonDialog::onSaveTemp() { saveTemp(); }

QString LogonDialog::namedFile() const {
    // With no temporary copy, the settings' own file is the named one.
    if (!temporaryFile_.isEmpty())
        return namedFile_;
    const GovaConfig::Items* items = config_.items();
    return items ? items->fileName() : QString();
}

void LogonDialog::onBnConnectionSettingsSave() { saveConnection(); }

bool LogonDialog::saveConnection() {
    // Public mode never writes under the file's own name. Connect still has to start from what the
    // form holds, and the plug-in reads the program from a file: a temporary copy, as for a named file.
    if (options_.publicMode)
        return connecting_ ? saveTemp() : true;
    // Read-only mode always writes the temporary copy, whether or not a Connect is under way.
    if (options_.readOnly)
        return saveTemp();
    GovaConfig::Items* items = config_.items();
    if (!items)
        return false;
    // During Connect the RemoteApp check has already run in onBnConnect.
    if (!connecting_ && !validateRemoteApp())
        return false;
    // The overwrite warning appears only when the save came from the file button or the Save
    // action, not from Connect or the close question.
    const QObject* from = sender();
    if ((from == ui->btFile || from == actionSave_) &&
        sameFilePath(items->fileName(), GovaConfig::defaultRdpFilePath(), true)) {
        const auto answer = QMessageBox::warning(
            this, QStringLiteral("Warning"),
            QStringLiteral("Are you sure you want to overwrite the default RDP file (%1)?").arg(GovaConfig::defaultRdpFilePath()),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    evaluateSettings();
    if (!items->save()) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("Could not save ") + items->fileName() + QLatin1Char('.'));
        return false;
    }
    // State '1' announces the save. With feedback still on, the close question is dropped and the
    // manager gets up to 1500 ms to hand back the file's actual name, which then becomes the file
    // name and the start name; without feedback, the shortcuts are synced instead.
    commWriteState('1');
    if (options_.feedback) {
        qDebug() << LogMain << "Waiting for vekclientman response for new actual filename";
        options_.askSaveOnClose = false;
        QString newName;
        if (commWaitForFn(newName, 1500)) {
            qDebug() << LogMain << items->fileName() << "=>" << newName;
            items->setFileName(newName);
            // The start name is the file name without its last extension: "Work.rdp" gives "Work",
            // "a.b.rdp" gives "a.b", and a name without a dot is kept whole.
            const QString base = QFileInfo(newName).fileName();
            const int dot = base.lastIndexOf(QLatin1Char('.'));
            ui->leStartName->setText(dot < 0 ? base : base.left(dot));
            onLeStartNameEditingFinished();
        } else {
            qDebug() << LogMain << "commWaitForFn failed";
        }
    } else if (!syncShortcuts(items->fileName())) {
        QMessageBox::warning(this, QStringLiteral("Warning"), QStringLiteral("Shortcut syncing failed."), QMessageBox::Ok);
    }
    return true;
}

void LogonDialog::onBnConnectionSettingsSaveAs() {
    GovaConfig::Items* items = config_.items();
    // Save as is refused in public and read-only modes and when a RemoteApp connection names no
    // program.
    if (!items || options_.publicMode || options_.readOnly || !validateRemoteApp())
        return;
    // The chooser answers with '/': the connection keeps the name in the form a command line gives
    // it, which is how the run loop hands it to a client it starts.
    const QString path = nativeFilePath(filePrompts().saveFileName(this, QStringLiteral("Save as.."),
                                                                   QStringLiteral("."), connectionFileFilter()));
    if (path.isEmpty())
        return;
    evaluateSettings();
    if (!items->saveRdpFile(path)) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Could not save ") + path + QLatin1Char('.'));
        return;
    }
    // After writing under a new name, the manager link is closed for the rest of the run and the
    // close question is dropped; the settings then point at the new path.
    commWriteState('2');
    options_.feedback = false;
    options_.askSaveOnClose = false;
    items->setFileName(path);
    if (!syncShortcuts(path))
        QMessageBox::warning(this, QStringLiteral("Warning"), QStringLiteral("Shortcut syncing failed."), QMessageBox::Ok);
}

void LogonDialog::onBnConnectionSettingsOpen() {
    GovaConfig::Items* items = config_.items();
    if (!items)
        return;
    const QString path = nativeFilePath(filePrompts().openFileName(this, QStringLiteral("Open.."),
                                                                   QStringLiteral("."), connectionFileFilter()));
    if (path.isEmpty())
        return;
    // The links stay until the new file is in: a file that cannot be read leaves the user's
    // edits bound, so they are still saved and used.
    if (!items->loadRdpFile(path)) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Could not open ") + path + QLatin1Char('.'));
        return;
    }
    config_.clearLinks();
    // The rejection mark is reset and the form re-enabled, then set again only for a signed file
    // whose signature does not verify, before setConfig refills the form.
    signatureRejected = false;
    DisableWholeGUI(false);
    if (items->hasSignature() && !items->verifySignature())
        signatureRejected = true;
    commWriteState('2');
    options_.feedback = false;
    items->setFileName(path);
    setConfig(items);
}

// ---- icon ---------------------------------------------------------------------------------------

void LogonDialog::onBnChangeIcon() {
    const QString file = filePrompts().openFileName(this, QStringLiteral("Open.."), AppSettings::lastIconPath(),
                                                    QStringLiteral("Icon files (*.ico;*.dll;*.exe);;All files (*.*)"));
    if (file.isEmpty())
        return;
    // The chosen folder is remembered even when no icon can be loaded from the file.
    AppSettings::setLastIconPath(QFileInfo(file).absolutePath());
    FileIcons icons;
    // A failed load warns only when it found no icons at all; a failure with icons found returns
    // silently.
    if (!icons.load(file)) {
        if (icons.count() == 0)
            QMessageBox::warning(this, QStringLiteral("Warning"),
                                 QStringLiteral("No icons could be found in ") + file + QLatin1Char('.'), QMessageBox::Ok);
        return;
    }
    // With several icons the user picks one, and cancelling keeps the current icon. The path is
    // stored as file and index, as in "app.exe:2"; a single icon always gets index 0.
    if (icons.count() >= 2) {
        IconSelectionDialog selection(this);
        const int index = selection.select(icons);
        if (index < 0)
            return;
        ui->laIcon->setPixmap(icons.pixmap(index, false));
        iconPath_ = QStringLiteral("%1:%2").arg(file).arg(index);
    } else {
        ui->laIcon->setPixmap(icons.pixmap(0, false));
        iconPath_ = file + QStringLiteral(":0");
    }
}

void LogonDialog::onBnDefaultIcon() {
    // Showing the connection-type image and clearing the path makes evaluateSettings store empty
    // icon values.
    showConnectionTypeImage(ui->laIcon);
    iconPath_.clear();
}

// ---- other dialogs ------------------------------------------------------------------------------

void LogonDialog::onBnGeneralOptions() {
    OptionsDialog options(this);
    options.exec();
}

// ---- extra settings -----------------------------------------------------------------------------

void LogonDialog::onTwExtraItemDoubleClicked(QTreeWidgetItem* row, int) {
    GovaConfig::Items* items = config_.items();
    if (!row || !items)
        return;
    // Each row keeps its key in column 0's user data. Editing needs both the registration entry
    // and a current value; the row text is rebuilt as key, type letter and value separated by
    // colons.
    const QString key = row->data(0, Qt::UserRole).toString();
    GovaConfig::RegistrationItem* item = items->findByValueKey(key);
    const GovaConfig::Value* value = items->findValue(key);
    if (!item || !value)
        return;
    EditValueDialog edit(this);
    edit.setupEdit(item->name(), value->text, item);
    if (edit.exec() != QDialog::Accepted)
        return;
    const QString text = edit.value();
    items->setValue(key, item->type(), text);
    row->setText(0, key + QLatin1Char(':') + GovaConfig::typeLetter(item->type()) + QLatin1Char(':') + text);
    if (key == kCredSspKey)
        RefreshCredentialsHint();
}

void LogonDialog::onBnExtraEdit() {
    const QList<QTreeWidgetItem*> selected = ui->twExtra->selectedItems();
    // Editing needs exactly one selected row; any other count does nothing.
    if (selected.size() == 1)
        onTwExtraItemDoubleClicked(selected.first(), 0);
}

void LogonDialog::onBnExtraAdd() {
    GovaConfig::Items* items = config_.items();
    if (!items)
        return;
    EditValueDialog add(this);
    // setupAdd fails when every registered key already has a value. After an add, the whole list
    // is rebuilt rather than one row appended.
    if (!add.setupAdd(items)) {
        QMessageBox::information(this, QStringLiteral("Information"), QStringLiteral("No more keys to add."),
                                 QMessageBox::Ok);
        return;
    }
    if (add.exec() != QDialog::Accepted || !add.currentItem())
        return;
    const GovaConfig::RegistrationItem* item = add.currentItem();
    items->setValue(item->valueKey(), item->type(), add.value());
    RefreshExtraOptions();
    if (item->valueKey() == kCredSspKey)
        RefreshCredentialsHint();
}

void LogonDialog::onBnExtraRemove() {
    GovaConfig::Items* items = config_.items();
    if (!items)
        return;
    bool removed = false, credSsp = false;
    // Rows whose key has no registration entry are skipped. The list and the hint are each
    // refreshed once after the loop, and only when something was removed.
    for (QTreeWidgetItem* row : ui->twExtra->selectedItems()) {
        const QString key = row->data(0, Qt::UserRole).toString();
        const GovaConfig::RegistrationItem* item = items->findByValueKey(key);
        if (!item)
            continue;
        items->removeItemValue(item);
        removed = true;
        credSsp = credSsp || key == kCredSspKey;
    }
    if (removed)
        RefreshExtraOptions();
    if (credSsp)
        RefreshCredentialsHint();
}

void LogonDialog::onTwExtraContextMenu(const QPoint& position) {
    const int selected = ui->twExtra->selectedItems().size();
    QMenu menu(this);
    QAction* add = menu.addAction(QStringLiteral("Add.."));
    QAction* edit = menu.addAction(QStringLiteral("Edit.."));
    QAction* remove = menu.addAction(QStringLiteral("Remove"));
    // The enabled states follow the same counts as the buttons: Edit for exactly one row, Remove
    // for one or more. The position is mapped from the viewport to the screen.
    edit->setEnabled(selected == 1);
    remove->setEnabled(selected >= 1);
    QAction* chosen = menu.exec(ui->twExtra->viewport()->mapToGlobal(position));
    if (chosen == add)
        onBnExtraAdd();
    else if (chosen == edit)
        onBnExtraEdit();
    else if (chosen == remove)
        onBnExtraRemove();
    else
        qDebug() << LogMain << "context menu cancelled";
}

void LogonDialog::onTwExtraSelectionChanged() { RefreshExtraButtons(); }

// ---- closing ------------------------------------------------------------------------------------

bool LogonDialog::confirmClose() {
    // No question when askSaveOnClose is off. Yes is the default; No closes without saving, and
    // Cancel or dismissing the box keeps the dialog open.
    if (!options_.askSaveOnClose)
        return true;
    const auto answer = QMessageBox::warning(this, QStringLiteral("Warning"),
                                             QStringLiteral("Do you want to save the connection before exiting?"),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::No)
        return true;
    if (answer == QMessageBox::Yes)
        return saveConnection();  // a refused or failed save keeps the dialog and the edits
    return false;
}

void LogonDialog::closeEvent(QCloseEvent* event) {
    // QDialog's own closeEvent calls reject, so setting closeConfirmed_ first keeps the question
    // from being asked twice during one close.
    if (!closeConfirmed_ && !confirmClose()) {
        event->ignore();
        return;
    }
    closeConfirmed_ = true;
    QDialog::closeEvent(event);
}

// Esc goes through the same question as the close button.
void LogonDialog::reject() {
    if (!closeConfirmed_ && !confirmClose())
        return;
    closeConfirmed_ = true;
    QDialog::reject();
}

// ---- setting sub-dialogs -------------------------------------------------------------------------

namespace {

// The sub-dialog links its own widgets between the logon dialog's saved links and their return,
// and copies its widgets into the settings only when it was accepted.
template <class Dialog>
void editInSubDialog(WidgetConfig& config, Dialog& dialog) {
    // popLinks runs whether the sub-dialog was accepted or cancelled, so the logon dialog's own
    // links always come back.
    config.pushLinks();
    dialog.transferSettings(config, true);
    if (dialog.exec() == QDialog::Accepted)
        dialog.transferSettings(config, false);
    config.popLinks();
}

} // namespace

// Each sub-dialog is built per click and destroyed when the handler returns, after its links have
// been popped.
void LogonDialog::onBnRemoteAudioSettings() {
    RemoteAudioSettingsDialog dialog(this);
    editInSubDialog(config_, dialog);
}

void LogonDialog::onBnLocalDevicesAndResourcesMore() {
    LocalDevicesAndResourcesDialog dialog(this);
    editInSubDialog(config_, dialog);
}

void LogonDialog::onBnConnectFromAnywhere() {
    ConnectFromAnywhereDialog dialog(this);
    editInSubDialog(config_, dialog);
}
