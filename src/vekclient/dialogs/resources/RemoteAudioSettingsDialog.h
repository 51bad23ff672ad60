#pragma once
#include <QDialog>

class WidgetConfig;
namespace Ui { class RemoteAudioSettingsDialog; }

// Remote audio playback and recording of one connection, edited on behalf of the logon dialog,
// which saves its own widget links around the showing (WidgetConfig::pushLinks/popLinks).
class RemoteAudioSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteAudioSettingsDialog(QWidget* parent = nullptr);
    ~RemoteAudioSettingsDialog() override;

    // toWidgets true: links the dialog's widgets and shows the settings; false: stores the
    // widgets (call only when the dialog was accepted). Answers the transfer's result.
    bool transferSettings(WidgetConfig& config, bool toWidgets);

public slots:
    void DisableWholeGUI(bool disable);
    void onBnOK();
    void onBnCancel();
    // Recording cannot be chosen while the audio plays on the remote computer.
    void on_rbPlayRemote_toggled(bool checked);

private:
    Ui::RemoteAudioSettingsDialog* ui;
};
