/*
 * Shows whether the client is the default .rdp handler and lets the user make it so. It also edits
 * whether start-up asks. init reads both states into the widgets and runs again after a
 * registration attempt. The ask setting is written only by Close.
 */
#include "dialogs/options/OptionsDialog.h"

#include "app/settings/AppSettings.h"
#include "app/util/DefaultHandler.h"
#include "dialogs/options/RdpHandlerIdentity.h"
#include "ui_OptionsDialog.h"

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::OptionsDialog) {
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) |
                   Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->bnClose, &QPushButton::clicked, this, &OptionsDialog::onBnClose);
    connect(ui->bnFAMakeDefault, &QPushButton::clicked, this, &OptionsDialog::onBnFAMakeDefault);
    // init runs before the size is fixed, so the fixed size fits the longer of the two status
    // texts.
    init();
    setFixedSize(sizeHint());
}

OptionsDialog::~OptionsDialog() { delete ui; }

void OptionsDialog::init() {
    // The box shows what is stored: a stored false must not show as checked, or Close would turn
    // it into true.
    ui->chFAAsk->setChecked(AppSettings::checkDefaultHandler(true));
    const bool isDefault = isDefaultRdpHandler(kRdpRegistrationName, kRdpProgId, rdpExtensionText());
    ui->laFAInfo->setText(isDefault
                              ? QString("VEK RDC currently is your default .%1 handler.").arg("rdp")
                              : QString("VEK RDC currently is not your default .%1 handler.").arg("rdp"));
    // Already the default leaves nothing to do, so the button is offered only when it is not.
    ui->bnFAMakeDefault->setEnabled(!isDefault);
}

void OptionsDialog::onBnFAMakeDefault() {
    makeDefaultRdpHandler(kRdpRegistrationName, kRdpProgId, rdpExtensionText());
    // Reads the registration state back instead of assuming success, so the label and button show
    // what makeDefaultRdpHandler actually achieved.
    init();
}

void OptionsDialog::onBnClose() {
    // Closing by the title bar rejects without storing, so the box's changes count only through
    // Close.
    AppSettings::setCheckDefaultHandler(ui->chFAAsk->isChecked());
    accept();
}
