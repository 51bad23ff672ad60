/*
 * Edits the audio playback and recording settings through a WidgetConfig. A transfer with
 * toWidgets true first links the radio groups to "audiomode" and "audiocapturemode" and then shows
 * the stored values; a later transfer with false reads the buttons back. After each showing, the
 * recording buttons follow rbPlayRemote, and the shared signatureRejected flag locks both groups
 * and OK.
 */
#include "dialogs/resources/RemoteAudioSettingsDialog.h"

#include "dialogs/binding/WidgetConfig.h"
#include "dialogs/resources/SignatureRejected.h"
#include "ui_RemoteAudioSettingsDialog.h"

RemoteAudioSettingsDialog::RemoteAudioSettingsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::RemoteAudioSettingsDialog) {
    // setupUi also connects rbPlayRemote's toggled signal to on_rbPlayRemote_toggled by name,
    // once for the dialog's life, so a second transfer cannot double the handler.
    ui->setupUi(this);
    // Removes the help button from the title bar and asks for a fixed-size frame; the layout
    // constraint below keeps the dialog at its size hint.
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->bnOK, &QPushButton::clicked, this, &RemoteAudioSettingsDialog::onBnOK);
    connect(ui->bnCancel, &QPushButton::clicked, this, &RemoteAudioSettingsDialog::onBnCancel);
}

RemoteAudioSettingsDialog::~RemoteAudioSettingsDialog() { delete ui; }

bool RemoteAudioSettingsDialog::transferSettings(WidgetConfig& config, bool toWidgets) {
    if (toWidgets) {
        // Buttons in the order of the settings' choices: the linked one stands for the first.
        config.linkWidget(ui->rbDontPlay, "audiomode");
        // Added buttons follow the linked one in order, so rbPlayRemote stands for the second
        // choice and rbPlayLocal for the third.
        config.addWidget(ui->rbDontPlay, ui->rbPlayRemote);
        config.addWidget(ui->rbDontPlay, ui->rbPlayLocal);
        config.linkWidget(ui->rbDontRecord, "audiocapturemode");
        config.addWidget(ui->rbDontRecord, ui->rbDoRecord);
    }
    const bool result = config.transferAll(toWidgets);
    if (toWidgets) {
        // Called directly because toggled fires only when rbPlayRemote's state changes; this keeps
        // the recording buttons in step with whatever value the transfer just set.
        on_rbPlayRemote_toggled(ui->rbPlayRemote->isChecked());
        // Runs after the transfer, so the stored values stay visible but locked.
        if (signatureRejected) {
            ui->gbRemoteAudioPlayback->setEnabled(false);
            ui->gbRemoteAudioRecording->setEnabled(false);
            ui->bnOK->setEnabled(false);
        }
    }
    return result;
}

void RemoteAudioSettingsDialog::DisableWholeGUI(bool disable) {
    ui->gbRemoteAudioPlayback->setEnabled(!disable);
    ui->gbRemoteAudioRecording->setEnabled(!disable);
    ui->bnOK->setEnabled(!disable);
}

void RemoteAudioSettingsDialog::onBnOK() { done(QDialog::Accepted); }

void RemoteAudioSettingsDialog::onBnCancel() { done(QDialog::Rejected); }

// When checked is true, both recording buttons are disabled, and whichever one holds the current
// choice stays checked.
void RemoteAudioSettingsDialog::on_rbPlayRemote_toggled(bool checked) {
    ui->rbDoRecord->setEnabled(!checked);
    ui->rbDontRecord->setEnabled(!checked);
}
