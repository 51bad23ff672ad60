#include "dialogs/small/ConnectDialog.h"

#include <QCloseEvent>

#include "ui_ConnectDialog.h"

ConnectDialog::ConnectDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ConnectDialog) {
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    // Fixed size, wide enough for a long server name on one line.
    setFixedSize(qMax(sizeHint().width(), 360), sizeHint().height());
    connect(ui->bnCancel, &QPushButton::clicked, this, &ConnectDialog::onBnCancel);
}

ConnectDialog::~ConnectDialog() { delete ui; }

void ConnectDialog::setServerText(const QString& text) { ui->laInfo->setText(text); }

void ConnectDialog::setInfoText(const QString& text) { ui->laInfoText->setText(text); }

void ConnectDialog::setCancelFlag(bool* flag) {
    cancelFlag_ = flag;
    if (cancelFlag_)
        *cancelFlag_ = false;
}

bool ConnectDialog::isCancelled() const { return cancelFlag_ && *cancelFlag_; }

void ConnectDialog::onBnCancel() {
    if (cancelFlag_)
        *cancelFlag_ = true;
    hide();
}

// Esc: the connection must stop, not go on behind a hidden window.
void ConnectDialog::reject() { onBnCancel(); }

void ConnectDialog::closeEvent(QCloseEvent* event) {
    onBnCancel();
    event->accept();
}
