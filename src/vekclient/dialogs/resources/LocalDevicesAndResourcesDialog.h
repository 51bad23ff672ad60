#pragma once
#include <QDialog>

#include "app/control/DriveList.h"

class QTreeWidgetItem;
class ResourceListSource;
class WidgetConfig;
namespace GovaConfig { class Items; }
namespace Ui { class LocalDevicesAndResourcesDialog; }

// Ports, smart cards, drives and Plug and Play devices to use in the remote session. The drives
// and devices are the ones the RDP control offers now; "drivestoredirect" and "devicestoredirect"
// are kept in the tree twOther rather than through the widget binding.
class LocalDevicesAndResourcesDialog : public QDialog {
    Q_OBJECT
public:
    // source: where the drive and device lists come from; null for the process's control.
    explicit LocalDevicesAndResourcesDialog(QWidget* parent = nullptr, ResourceListSource* source = nullptr);
    ~LocalDevicesAndResourcesDialog() override;

    bool transferSettings(WidgetConfig& config, bool toWidgets);

    // The texts the tree stands for now, as they are stored on accept.
    QString driveText() const;
    QString deviceText() const;

    const DriveList& drives() const { return drives_; }
    const DeviceList& devices() const { return devices_; }

public slots:
    void DisableWholeGUI(bool disable);
    void RefreshSigned();
    void onBnOK();
    void onBnCancel();
    // Keeps a top item and its children in step.
    void on_twOther_itemChanged(QTreeWidgetItem* item, int column);

private:
    void fillTree(const QString& driveText, const QString& deviceText);
    // The text of one top item: "*", or its checked children's entries and the later-plugged word.
    QString selectionText(int top, const QStringList& offered, const QString& laterWord,
                          const QString& previous) const;

    Ui::LocalDevicesAndResourcesDialog* ui;
    ResourceListSource& source_;
    GovaConfig::Items* items_ = nullptr;  // not owned
    DriveList drives_;
    DeviceList devices_;
    // The texts as read when the tree was filled: entries the control does not offer survive.
    QString driveTextRead_;
    QString deviceTextRead_;
};
