/*
 * Shows the icons of a FileIcons object in a list and runs the dialog modally. OK or a
 * double-click accepts, and select maps the selected row back to an icon index.
 */
#include "dialogs/small/IconSelectionDialog.h"

#include "app/util/FileIcons.h"
#include "ui_IconSelectionDialog.h"

IconSelectionDialog::IconSelectionDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::IconSelectionDialog) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(ui->bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->lwIcons, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

IconSelectionDialog::~IconSelectionDialog() { delete ui; }

int IconSelectionDialog::select(const FileIcons& icons) {
    if (icons.count() <= 0)
        return -1;
    ui->lwIcons->clear();
    // Rows are added in index order and carry no text, so a row number equals the icon's index in
    // icons.
    for (int n = 0; n < icons.count(); ++n)
        ui->lwIcons->addItem(new QListWidgetItem(QIcon(icons.pixmap(n, false)), QString()));
    // Preselects the first icon, so pressing OK without clicking returns 0.
    ui->lwIcons->setCurrentRow(0);
    if (exec() != QDialog::Accepted)
        return -1;
    const QList<QListWidgetItem*> selected = ui->lwIcons->selectedItems();
    return selected.isEmpty() ? -1 : ui->lwIcons->row(selected.first());
}
