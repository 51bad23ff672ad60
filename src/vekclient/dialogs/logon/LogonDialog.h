#pragma once
// The client's connection dialog: one connection's settings in a compact view (computer, user
// name, credentials hint) or an extended view of seven tabs, the widgets kept in step with the
// settings through the widget binding, and the file and connect actions.
#include <QDialog>
#include <QPointer>
#include <QString>

#include "app/rdp/ServerHistory.h"
#include "dialogs/binding/WidgetConfig.h"
#include "dialogs/logon/ConnectionManagerFeedback.h"

class FLogo;
class QAction;
class QLabel;
class QTreeWidgetItem;
struct CommandLineOptions;
namespace GovaConfig { class Items; }
namespace Ui { class LogonDialog; }

class LogonDialog : public QDialog {
    Q_OBJECT
public:
    LogonDialog(CommandLineOptions& options, QWidget* parent = nullptr);
    ~LogonDialog() override;

    // Binds the dialog to a connection's settings (null binds nothing) and fills it.
    bool setConfig(GovaConfig::Items* items);
    bool runModal();
    void commDone();

    void commWriteState(char state);
    bool commWaitForFn(QString& fileName, int milliseconds);
    bool syncShortcuts(const QString& path);
    void evaluateSettings();
    bool validateServer();
    bool validateRemoteApp();

    QString iconPath() const { return iconPath_; }
    // The connection file the user worked on (the file a temporary copy was written from, else the
    // settings' own file), and the temporary copy a Connect made of it (empty when none): a Retry
    // edits the user's file, and the copy goes when the run no longer needs it.
    QString namedFile() const;
    QString temporaryFile() const { return temporaryFile_; }
    WidgetConfig& widgetConfig() { return config_; }
    ServerHistory& serverHistory() { return history_; }
    ConnectionManagerFeedback& feedback() { return feedback_; }
    Ui::LogonDialog* form() const { return ui; }
    QAction* saveAction() const { return actionSave_; }
    QAction* saveAsAction() const { return actionSaveAs_; }
    QAction* openAction() const { return actionOpen_; }
    FLogo* logo() const { return logo_; }

    // The folder whose connection files the connection manager keeps shortcuts for.
    static QString connectionsFolder();

public slots:
    void onBnOptions();
    void onBnAbout();
    void onLeStartNameEditingFinished();
    void toCompactMode();
    void toExtendedMode();
    void toNormalMode();
    void toRemoteAppMode();
    void toVEKRemoteAppMode();
    void onCbConnectionSpeed_activated(int index);
    void block_on_cbConnectionSpeed(bool block);
    void onSlDisplayResolution_valueChanged(int position);
    void onDisplayOption1(int state);
    void onDisplayOption2(int state);
    void updateDisplayOption();
    void onChStartAProgram_stateChanged(int state);
    void onCbConnectionType_activated(int index);
    void onCbSeamlessMode_activated(int index);
    void onCBComputerChanged(const QString& text);
    void onCBComputer2Changed(const QString& text);
    void RefreshExtraButtons();
    void RefreshExtraOptions();
    void RefreshComputerHistory();
    void RefreshCredentialsHint();
    void RefreshSigned();
    void RefreshSignedExtra();
    void DisableWholeGUI(bool disable);
    void onCredsLinkActivated(const QString& link);

    void onBnConnect();
    void onBnConnectionSettingsSave();
    void onBnConnectionSettingsSaveAs();
    void onBnConnectionSettingsOpen();
    void onSaveTemp();
    void onBnChangeIcon();
    void onBnDefaultIcon();
    void onBnRemoteAudioSettings();
    void onBnLocalDevicesAndResourcesMore();
    void onBnConnectFromAnywhere();
    void onBnGeneralOptions();
    void onBnExtraAdd();
    void onBnExtraEdit();
    void onBnExtraRemove();
    void onTwExtraItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onTwExtraContextMenu(const QPoint& position);
    void onTwExtraSelectionChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    void connectSignals();
    void showView(bool extended);
    void showProgramWidgets(bool startGroup, bool startBox, bool remoteAppGroup, bool commandLine);
    void insertAboutMenuEntry();
    void showConnectionTypeImage(QLabel* label) const;
    void setHeaderText(bool remote);
    bool monitorsAllowed(int seamlessIndex) const;
    void showUserName(const QString& userName);
    void showComputerHint(const QString& text);
    void addExtraItem(const QString& key, int type, const QString& value);
    // The settings' value of key ("##not##set##" for none), or that marker without an item set.
    QString setting(const QString& key) const;
    // Save with the outcome the close question needs: false when nothing was written.
    bool saveConnection();
    // The temporary connection file; false (after telling the user) when it cannot be written.
    bool saveTemp();
    // Asks whether to save before the dialog goes; false keeps it open.
    bool confirmClose();
    void restoreUnsignedState();

    Ui::LogonDialog* ui;
    WidgetConfig config_;
    ServerHistory history_;
    QString iconPath_;
    QString namedFile_;
    QString temporaryFile_;
    CommandLineOptions& options_;
    ConnectionManagerFeedback feedback_;
    bool connecting_ = false;
    FLogo* logo_ = nullptr;
    QAction* actionSave_ = nullptr;
    QAction* actionSaveAs_ = nullptr;
    QAction* actionOpen_ = nullptr;
    bool closeConfirmed_ = false;
};
