/*
 * Fills a fixed-size About box once, at construction: the client's version, the loaded control's
 * version, the Qt runtime's version, the system description, and whether a CredSSP package is
 * present.
 */
#include "dialogs/small/AboutDialog.h"

#include "app/control/RdpControlLibrary.h"
#include "app/credentials/CredSsp.h"
#include "app/util/System.h"
#include "ui_AboutDialog.h"

namespace {
const char kClientVersion[] = "1.0.713.0";
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog) {
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) |
                   Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->bnOK, &QPushButton::clicked, this, &QDialog::accept);
    ui->laVersionInfo->setText(kClientVersion);
    ui->laControlVersionInfo->setText(RdpControlLibrary::processLibrary().version());
    // qVersion gives the Qt library found at run time, which can differ from the one the program
    // was built against.
    ui->laQtVersion->setText(QString::fromLatin1(qVersion()));
    ui->laOSVersionInfo->setText(osDescription());
    ui->laCustom->setText(QString(hasCredSspPackage() ? "Network Level Authentication supported."
                                                      : "Network Level Authentication NOT supported.") +
                          "\nRemote Desktop Protocol 7.0 supported.");
    // The size is fixed at what the filled labels need, so this line must come after every
    // setText.
    setFixedSize(sizeHint());
}

AboutDialog::~AboutDialog() { delete ui; }
