#pragma once
#include <QDialog>
#include <QList>

class WidgetConfig;
namespace GovaConfig { class Items; }
namespace Ui { class ConnectFromAnywhereDialog; }

// The RD Gateway settings of one connection. The dialog shows the product's own gateway choice
// ("VEKGatewayUsageMethod", "VEKGatewayBypassLocal"), derived from and written back to the
// standard gateway settings by "hook_gateway".
class ConnectFromAnywhereDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectFromAnywhereDialog(QWidget* parent = nullptr);
    ~ConnectFromAnywhereDialog() override;

    bool transferSettings(WidgetConfig& config, bool toWidgets);

public slots:
    void DisableWholeGUI(bool disable);
    void RefreshSigned();
    void onBnOK();
    void onBnCancel();
    // The server fields apply only when the settings are given explicitly.
    void on_rbConnectionSettings_toggled(bool checked);

private:
    // The server name, logon method and bypass fields with their labels.
    QList<QWidget*> serverFields() const;

    Ui::ConnectFromAnywhereDialog* ui;
    GovaConfig::Items* items_ = nullptr;  // not owned
};
