/*
 * Asks one yes/no question about the default handler and records, with either button, whether
 * start-up should ask again. Nothing is stored when the dialog is closed by the title bar.
 */
#include "dialogs/options/AskDefaultDialog.h"

#include "app/settings/AppSettings.h"
#include "ui_AskDefaultDialog.h"

AskDefaultDialog::AskDefaultDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AskDefaultDialog) {
    ui->setupUi(this);
    // Drops the context-help button and asks Windows for a fixed-size frame.
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) |
                   Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->bnYes, &QPushButton::clicked, this, &AskDefaultDialog::onBnYes);
    connect(ui->bnNo, &QPushButton::clicked, this, &AskDefaultDialog::onBnNo);
}

AskDefaultDialog::~AskDefaultDialog() { delete ui; }

bool AskDefaultDialog::ask(const QString& question) {
    ui->laText->setText(question);
    // Resizes to the new question text first, then locks that size so each question gets a
    // fitting, non-resizable window.
    adjustSize();
    setFixedSize(sizeHint());
    return exec() == QDialog::Accepted;
}

void AskDefaultDialog::onBnYes() {
    // A checked "not again" box stores false, and Yes and No store the same way.
    AppSettings::setCheckDefaultHandler(!ui->chNotAgain->isChecked());
    accept();
}

void AskDefaultDialog::onBnNo() {
    AppSettings::setCheckDefaultHandler(!ui->chNotAgain->isChecked());
    reject();
}
