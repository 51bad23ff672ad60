/*
 * Edits which drives and devices a connection redirects, plus the port and smart card boxes.
 * Loading asks the source for the current drives and devices, remembers the stored texts and
 * builds a two-part check tree. Child n of each part is entry n of the source list, and the last
 * child is the plug-in-later entry. Saving turns the tree back into text and writes it to the
 * items before the linked boxes are transferred. The drive and device lists are refreshed only on
 * loading, so the indexes stay aligned until saving.
 */
#include "dialogs/resources/LocalDevicesAndResourcesDialog.h"

#include <QSignalBlocker>

#include "app/settings/Items.h"
#include "app/settings/SettingTypes.h"
#include "dialogs/binding/WidgetConfig.h"
#include "dialogs/resources/RedirectionText.h"
#include "dialogs/resources/ResourceListSource.h"
#include "dialogs/resources/SignatureRejected.h"
#include "ui_LocalDevicesAndResourcesDialog.h"

namespace {

const QString kDrivesKey = QStringLiteral("drivestoredirect");
const QString kDevicesKey = QStringLiteral("devicestoredirect");
// A stored "*" means every entry, and it checks the top item and all its children.
const QString kAll = QStringLiteral("*");
// The words stored for drives and devices plugged in later.
const QString kDynamicDrives = QStringLiteral("DynamicDrives");
const QString kDynamicDevices = QStringLiteral("DynamicDevices");
// These texts identify the top-level items in the change slot.
const QString kDrivesTop = QStringLiteral("Drives");
const QString kDevicesTop = QStringLiteral("Other supported Plug and Play (PnP) devices");

QTreeWidgetItem* addCheckable(QTreeWidgetItem* parent, const QString& text, bool checked) {
    auto* item = new QTreeWidgetItem(parent, QStringList(text));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A missing items object and a value that isNotSet both give an empty string, so nothing is
// checked.
QString storedText(const GovaConfig::Items* items, const QString& key) {
    if (!items)
        return QString();
    const QString text = items->value(key);
    return GovaConfig::isNotSet(text) ? QString() : text;
}

} // namespace

// Without a given source, ResourceListSource::controlSource() is used.
LocalDevicesAndResourcesDialog::LocalDevicesAndResourcesDialog(QWidget* parent, ResourceListSource* source)
    : QDialog(parent), ui(new Ui::LocalDevicesAndResourcesDialog),
      source_(source ? *source : ResourceListSource::controlSource()) {
    // setupUi connects twOther's itemChanged to on_twOther_itemChanged by name, once.
    ui->setupUi(this);
    // Stays resizable: the tree grows with the number of drives and devices.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->bnOK, &QPushButton::clicked, this, &LocalDevicesAndResourcesDialog::onBnOK);
    connect(ui->bnCancel, &QPushButton::clicked, this, &LocalDevicesAndResourcesDialog::onBnCancel);
}

LocalDevicesAndResourcesDialog::~LocalDevicesAndResourcesDialog() { delete ui; }

bool LocalDevicesAndResourcesDialog::transferSettings(WidgetConfig& config, bool toWidgets) {
    items_ = config.items();
    if (toWidgets) {
        // Must run before fillTree, which builds the children from drives_ and devices_.
        source_.refresh(drives_, devices_);
        // The stored texts are also passed on as the previous text when saving.
        driveTextRead_ = storedText(items_, kDrivesKey);
        deviceTextRead_ = storedText(items_, kDevicesKey);
        fillTree(driveTextRead_, deviceTextRead_);
        config.linkWidget(ui->chPorts, "redirectcomports");
        config.linkWidget(ui->chSmartCard, "redirectsmartcards");
        const bool result = config.transferAll(true);
        RefreshSigned();
        return result;
    }
    if (items_) {
        // These two keys are written directly rather than through linked widgets.
        items_->setValue(kDrivesKey, GovaConfig::TypeString, driveText());
        items_->setValue(kDevicesKey, GovaConfig::TypeString, deviceText());
    }
    return config.transferAll(false);
}

void LocalDevicesAndResourcesDialog::fillTree(const QString& driveText, const QString& deviceText) {
    // Blocks itemChanged while building, so adding checked children does not run the parent and
    // child syncing.
    const QSignalBlocker blocker(ui->twOther);
    ui->twOther->clear();
    const bool allDrives = driveText == kAll;
    auto* drives = new QTreeWidgetItem(ui->twOther, QStringList(kDrivesTop));
    drives->setFlags(drives->flags() | Qt::ItemIsUserCheckable);
    drives->setCheckState(0, allDrives ? Qt::Checked : Qt::Unchecked);
    for (int n = 0; n < drives_.count(); ++n)
        addCheckable(drives, drives_.name(n), allDrives || RedirectionText::namesEntry(driveText, drives_.name(n)));
    addCheckable(drives, "Drives that I plug in later",
                 allDrives || RedirectionText::namesEntry(driveText, kDynamicDrives));

    const bool allDevices = deviceText == kAll;
    auto* devices = new QTreeWidgetItem(ui->twOther, QStringList(kDevicesTop));
    devices->setFlags(devices->flags() | Qt::ItemIsUserCheckable);
    devices->setCheckState(0, allDevices ? Qt::Checked : Qt::Unchecked);
    for (int n = 0; n < devices_.count(); ++n)
        addCheckable(devices, devices_.displayName(n),
                     allDevices || RedirectionText::namesEntry(deviceText, devices_.instanceId(n)));
    addCheckable(devices, "Devices that I plug in later",
                 allDevices || RedirectionText::namesEntry(deviceText, kDynamicDevices));
    ui->twOther->expandAll();
}

// Keeps parents and children consistent. A checked or unchecked top item sets all its children. An
// unchecked child unchecks its parent. A checked child checks the parent only when every sibling
// is checked. With C:, D: and later checked, unchecking D: unchecks Drives, and rechecking D:
// checks it again.
void LocalDevicesAndResourcesDialog::on_twOther_itemChanged(QTreeWidgetItem* item, int column) {
    if (!item)
        return;
    // setCheckState below emits itemChanged; blocking stops this slot from re-entering.
    const QSignalBlocker blocker(ui->twOther);
    const Qt::CheckState state = item->checkState(column);
    const QString text = item->text(0);
    if (!item->parent() && (text == kDrivesTop || text == kDevicesTop)) {
        for (int n = 0; n < item->childCount(); ++n)
            item->child(n)->setCheckState(0, state == Qt::Checked ? Qt::Checked : Qt::Unchecked);
        return;
    }
    QTreeWidgetItem* parent = item->parent();
    if (!parent)
        return;
    if (state == Qt::Unchecked) {
        parent->setCheckState(0, Qt::Unchecked);
        return;
    }
    for (int n = 0; n < parent->childCount(); ++n)
        if (parent->child(n)->checkState(0) != Qt::Checked)
            return;
    parent->setCheckState(0, Qt::Checked);
}

QString LocalDevicesAndResourcesDialog::selectionText(int top, const QStringList& offered, const QString& laterWord,
                                                      const QString& previous) const {
    // Returns an empty string unless the tree has exactly the two top items fillTree builds.
    if (ui->twOther->topLevelItemCount() != 2)
        return QString();
    const QTreeWidgetItem* item = ui->twOther->topLevelItem(top);
    QStringList chosen;
    bool laterChosen = false;
    for (int n = 0; n < item->childCount(); ++n) {
        if (item->child(n)->checkState(0) != Qt::Checked)
            continue;
        // Child n maps to offered[n]. A child past the offered list counts only as the last,
        // plug-in-later child: with offered C: and D:, child 2 sets laterChosen.
        if (n < offered.size())
            chosen.append(offered[n]);
        else if (n == item->childCount() - 1)
            laterChosen = true;
    }
    // The top item's own state goes along with the chosen entries and the text read on loading.
    return RedirectionText::compose(item->checkState(0) == Qt::Checked, chosen, laterChosen, laterWord, offered,
                                    previous);
}

QString LocalDevicesAndResourcesDialog::driveText() const {
    QStringList offered;
    for (int n = 0; n < drives_.count(); ++n)
        offered.append(drives_.name(n));
    return selectionText(0, offered, kDynamicDrives, driveTextRead_);
}

QString LocalDevicesAndResourcesDialog::deviceText() const {
    QStringList offered;
    for (int n = 0; n < devices_.count(); ++n)
        offered.append(devices_.instanceId(n));
    return selectionText(1, offered, kDynamicDevices, deviceTextRead_);
}

// The check boxes and tree sit inside the group, so disabling it locks them all; Cancel stays
// usable.
void LocalDevicesAndResourcesDialog::DisableWholeGUI(bool disable) {
    ui->gbLocalDevicesAndResources->setEnabled(!disable);
    ui->bnOK->setEnabled(!disable);
}

void LocalDevicesAndResourcesDialog::RefreshSigned() {
    if (signatureRejected) {
        DisableWholeGUI(true);
        return;
    }
    if (!items_ || !items_->hasSignature())
        return;
    // For a signed file, both boxes and both top-level tree items are disabled so the signed
    // redirection cannot be changed.
    ui->chPorts->setEnabled(false);
    ui->chSmartCard->setEnabled(false);
    // A flag change is reported as itemChanged; it must not reach the check-state slot.
    const QSignalBlocker blocker(ui->twOther);
    for (int n = 0; n < ui->twOther->topLevelItemCount(); ++n) {
        QTreeWidgetItem* item = ui->twOther->topLevelItem(n);
        // Compared in lower case against the same texts as kDrivesTop and kDevicesTop.
        const QString lower = item->text(0).toLower();
        if (lower == QLatin1String("drives") || lower == QLatin1String("other supported plug and play (pnp) devices"))
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
}

void LocalDevicesAndResourcesDialog::onBnOK() { done(QDialog::Accepted); }

void LocalDevicesAndResourcesDialog::onBnCancel() { done(QDialog::Rejected); }
