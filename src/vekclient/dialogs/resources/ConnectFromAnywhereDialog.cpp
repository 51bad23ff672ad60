#include "dialogs/resources/ConnectFromAnywhereDialog.h"

#include "app/settings/Items.h"
#include "dialogs/binding/WidgetConfig.h"
#include "dialogs/resources/SignatureRejected.h"
#include "ui_ConnectFromAnywhereDialog.h"

namespace {
const QString kGatewayHook = QStringLiteral("hook_gateway");
} // namespace

ConnectFromAnywhereDialog::ConnectFromAnywhereDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::ConnectFromAnywhereDialog) {
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->bnOK, &QPushButton::clicked, this, &ConnectFromAnywhereDialog::onBnOK);
    connect(ui->bnCancel, &QPushButton::clicked, this, &ConnectFromAnywhereDialog::onBnCancel);
    for (QRadioButton* button : {ui->rbConnectionSettingsAutoDetect, ui->rbConnectionSettingsSpecify,
                                 ui->rbConnectionSettingsNoGateway})
        connect(button, &QRadioButton::toggled, this, &ConnectFromAnywhereDialog::on_rbConnectionSettings_toggled);
}

ConnectFromAnywhereDialog::~ConnectFromAnywhereDialog() { delete ui; }

bool ConnectFromAnywhereDialog::transferSettings(WidgetConfig& config, bool toWidgets) {
    items_ = config.items();
    if (toWidgets) {
        config.linkWidget(ui->rbConnectionSettingsAutoDetect, "VEKGatewayUsageMethod");
        config.addWidget(ui->rbConnectionSettingsAutoDetect, ui->rbConnectionSettingsSpecify);
        config.addWidget(ui->rbConnectionSettingsAutoDetect, ui->rbConnectionSettingsNoGateway);
        config.linkWidget(ui->leConnectionSettingsServerName, "gatewayhostname");
        config.linkWidget(ui->cbConnectionSettingsLogonMethod, "gatewaycredentialssource");
        config.linkWidget(ui->chConnectionSettingsBypassLocal, "VEKGatewayBypassLocal");
        config.linkWidget(ui->chLogonSettingsUseMyCredentials, "promptcredentialonce");
        if (items_)
            items_->applyHook(kGatewayHook, true);
    }
    const bool result = config.transferAll(toWidgets);
    if (toWidgets) {
        // Sets the fields' state for the choice shown, then the signature state over it.
        on_rbConnectionSettings_toggled(true);
    } else if (items_) {
        items_->applyHook(kGatewayHook, false);
    }
    return result;
}

void ConnectFromAnywhereDialog::DisableWholeGUI(bool disable) {
    ui->gbConnectionSettings->setEnabled(!disable);
    ui->gbLogonSettings->setEnabled(!disable);
    ui->bnOK->setEnabled(!disable);
}

void ConnectFromAnywhereDialog::RefreshSigned() {
    if (signatureRejected) {
        DisableWholeGUI(true);
        return;
    }
    if (!items_ || !items_->hasSignature())
        return;
    for (QWidget* w : {static_cast<QWidget*>(ui->laConnectionSettingsServerName),
                       static_cast<QWidget*>(ui->leConnectionSettingsServerName),
                       static_cast<QWidget*>(ui->laConnectionSettingsLogonMethod),
                       static_cast<QWidget*>(ui->cbConnectionSettingsLogonMethod),
                       static_cast<QWidget*>(ui->rbConnectionSettingsAutoDetect),
                       static_cast<QWidget*>(ui->rbConnectionSettingsSpecify),
                       static_cast<QWidget*>(ui->rbConnectionSettingsNoGateway),
                       static_cast<QWidget*>(ui->chConnectionSettingsBypassLocal),
                       static_cast<QWidget*>(ui->chLogonSettingsUseMyCredentials)})
        w->setEnabled(false);
}

void ConnectFromAnywhereDialog::onBnOK() { done(QDialog::Accepted); }

void ConnectFromAnywhereDialog::onBnCancel() { done(QDialog::Rejected); }

void ConnectFromAnywhereDialog::on_rbConnectionSettings_toggled(bool) {
    const bool specified = !ui->rbConnectionSettingsAutoDetect->isChecked() &&
                           !ui->rbConnectionSettingsNoGateway->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ui->laConnectionSettingsServerName),
                       static_cast<QWidget*>(ui->leConnectionSettingsServerName),
                       static_cast<QWidget*>(ui->laConnectionSettingsLogonMethod),
                       static_cast<QWidget*>(ui->cbConnectionSettingsLogonMethod),
                       static_cast<QWidget*>(ui->chConnectionSettingsBypassLocal),
                       static_cast<QWidget*>(ui->laLogonSettingsUserName),
                       static_cast<QWidget*>(ui->laLogonSettingsUserNameInfoText),
                       static_cast<QWidget*>(ui->laLogonSettingsUserNameInfoText2),
                       static_cast<QWidget*>(ui->chLogonSettingsUseMyCredentials)})
        w->setEnabled(specified);
    RefreshSigned();
}
