/*
 * Edits a connection's gateway settings through WidgetConfig links. Loading links the widgets to
 * their keys and applies the gateway hook to derive the product's own values. It then transfers
 * them and sets the enabled states. Saving transfers the widgets back first and then applies the
 * hook in reverse, so the standard settings follow the edited choice. RefreshSigned always runs
 * after the choice-based enabling, so a signed or rejected file's restrictions win.
 */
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
    // Each radio change emits toggled twice, once for the button turned off and once for the one
    // turned on. The slot ignores the argument and reads the buttons, so both calls give the same
    // result.
    for (QRadioButton* button : {ui->rbConnectionSettingsAutoDetect, ui->rbConnectionSettingsSpecify,
                                 ui->rbConnectionSettingsNoGateway})
        connect(button, &QRadioButton::toggled, this, &ConnectFromAnywhereDialog::on_rbConnectionSettings_toggled);
}

ConnectFromAnywhereDialog::~ConnectFromAnywhereDialog() { delete ui; }

QList<QWidget*> ConnectFromAnywhereDialog::serverFields() const {
    return {ui->laConnectionSettingsServerName, ui->leConnectionSettingsServerName, ui->laConnectionSettingsLogonMethod,
            ui->cbConnectionSettingsLogonMethod, ui->chConnectionSettingsBypassLocal};
}

bool ConnectFromAnywhereDialog::transferSettings(WidgetConfig& config, bool toWidgets) {
    // Kept for RefreshSigned. It may be null, and then no hook runs and the signature freezing is
    // skipped.
    items_ = config.items();
    if (toWidgets) {
        config.linkWidget(ui->rbConnectionSettingsAutoDetect, "VEKGatewayUsageMethod");
        config.addWidget(ui->rbConnectionSettingsAutoDetect, ui->rbConnectionSettingsSpecify);
        config.addWidget(ui->rbConnectionSettingsAutoDetect, ui->rbConnectionSettingsNoGateway);
        config.linkWidget(ui->leConnectionSettingsServerName, "gatewayhostname");
        config.linkWidget(ui->cbConnectionSettingsLogonMethod, "gatewaycredentialssource");
        config.linkWidget(ui->chConnectionSettingsBypassLocal, "VEKGatewayBypassLocal");
        config.linkWidget(ui->chLogonSettingsUseMyCredentials, "promptcredentialonce");
        // The hook runs before transferAll so the derived gateway keys hold values when the
        // widgets are filled.
        if (items_)
            items_->applyHook(kGatewayHook, true);
    }
    const bool result = config.transferAll(toWidgets);
    if (toWidgets) {
        // Sets the fields' state for the choice shown, then the signature state over it.
        on_rbConnectionSettings_toggled(true);
    } else if (items_) {
        // Runs only after transferAll(false) has written the widgets, so the hook translates the
        // values just edited.
        items_->applyHook(kGatewayHook, false);
    }
    return result;
}

void ConnectFromAnywhereDialog::DisableWholeGUI(bool disable) {
    // Cancel is left enabled so a rejected file's dialog can still be left.
    ui->gbConnectionSettings->setEnabled(!disable);
    ui->gbLogonSettings->setEnabled(!disable);
    ui->bnOK->setEnabled(!disable);
}

void ConnectFromAnywhereDialog::RefreshSigned() {
    if (signatureRejected) {
        DisableWholeGUI(true);
        return;
    }
    // An unsigned file keeps the enabled states set by the radio choice.
    if (!items_ || !items_->hasSignature())
        return;
    // A signed file freezes the gateway choice, server fields and credential box, so none of the
    // signed values can change.
    QList<QWidget*> frozen = serverFields();
    frozen << ui->rbConnectionSettingsAutoDetect << ui->rbConnectionSettingsSpecify << ui->rbConnectionSettingsNoGateway
           << ui->chLogonSettingsUseMyCredentials;
    for (QWidget* w : frozen)
        w->setEnabled(false);
}

void ConnectFromAnywhereDialog::onBnOK() { done(QDialog::Accepted); }

void ConnectFromAnywhereDialog::onBnCancel() { done(QDialog::Rejected); }

void ConnectFromAnywhereDialog::on_rbConnectionSettings_toggled(bool) {
    // True only for the Specify button, since exactly one of the three is checked.
    const bool specified = !ui->rbConnectionSettingsAutoDetect->isChecked() &&
                           !ui->rbConnectionSettingsNoGateway->isChecked();
    QList<QWidget*> fields = serverFields();
    fields << ui->laLogonSettingsUserName << ui->laLogonSettingsUserNameInfoText << ui->laLogonSettingsUserNameInfoText2
           << ui->chLogonSettingsUseMyCredentials;
    for (QWidget* w : fields)
        w->setEnabled(specified);
    // Must come last: the loop above re-enables fields on every toggle, and RefreshSigned disables
    // them again for signed or rejected files.
    RefreshSigned();
}
