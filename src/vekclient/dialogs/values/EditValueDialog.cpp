/*
 * Edits or adds one registered setting's value. setupEdit or setupAdd picks the mode and the
 * current item; in add mode, the combo box lists the items that can be added, and choosing one
 * loads its default or automatic value. The help label describes the current item. OK closes only
 * on a value that checkValue accepts, and the caller reads the result back through value() and
 * currentItem().
 */
#include "dialogs/values/EditValueDialog.h"

#include <QIntValidator>
#include <QMessageBox>

#include "app/settings/Items.h"
#include "app/settings/RegistrationItem.h"
#include "app/util/TextFunctions.h"
#include "ui_EditValueDialog.h"

using GovaConfig::RegistrationItem;

EditValueDialog::EditValueDialog(QWidget* parent) : QDialog(parent), ui(new Ui::EditValueDialog) {
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) |
                   Qt::MSWindowsFixedSizeDialogHint);
    connect(ui->bnOK, &QPushButton::clicked, this, &EditValueDialog::onBnOK);
    connect(ui->bnCancel, &QPushButton::clicked, this, &EditValueDialog::onBnCancel);
    connect(ui->cbSetting, QOverload<int>::of(&QComboBox::activated), this,
            &EditValueDialog::onCbSettingActivated);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

EditValueDialog::~EditValueDialog() { delete ui; }

QString EditValueDialog::value() const { return ui->leValue->text(); }

// In edit mode, the setting's name shows as a label instead of the combo box, and the value is
// preselected so typing replaces it.
void EditValueDialog::setupEdit(const QString& name, const QString& value, RegistrationItem* item) {
    mode_ = 1;
    current_ = item;
    ui->laSettingInfo->setText(name);
    ui->leValue->setText(value);
    ui->leValue->selectAll();
    ui->cbSetting->hide();
    updateHelp();
}

// Returns false when nothing can be added, leaving the combo box unfilled and no item current.
bool EditValueDialog::setupAdd(GovaConfig::Items* items) {
    mode_ = 2;
    setWindowTitle("Add value..");
    ui->laSettingInfo->hide();
    addable_.clear();
    // Hidden settings never; stored ones and, in a signed file, signable ones neither.
    QList<GovaConfig::AddableItem> all;
    items->addableItems(true, items->hasSignature(), all);
    for (const GovaConfig::AddableItem& pair : all)
        if (!pair.second->hasFlags(GovaConfig::FlagHide))
            addable_.append(pair);
    if (addable_.isEmpty())
        return false;
    ui->cbSetting->clear();
    // The item data is the index into addable_, and onCbSettingActivated reads it back instead of
    // using the combo row.
    for (int n = 0; n < addable_.size(); ++n)
        ui->cbSetting->addItem(addable_[n].first->name + "." + addable_[n].second->name(), n);
    ui->cbSetting->setCurrentIndex(0);
    // Called directly because activated fires only on a user's choice, not on setCurrentIndex;
    // without this call, no item would be current and the value would stay empty.
    onCbSettingActivated(0);
    return true;
}

void EditValueDialog::onCbSettingActivated(int index) {
    // An out-of-range row, or item data that is missing or bad, leaves both the current item and
    // the value as they were.
    if (index < 0 || index >= ui->cbSetting->count())
        return;
    bool ok = false;
    const int at = ui->cbSetting->itemData(index, Qt::UserRole).toInt(&ok);
    if (!ok || at < 0 || at >= addable_.size())
        return;
    current_ = addable_[at].second;
    // A default value wins over an automatic one; an item with neither starts with an empty value.
    if (current_->hasFlags(GovaConfig::FlagDefault))
        ui->leValue->setText(current_->defaultValue());
    else if (current_->hasFlags(GovaConfig::FlagAuto))
        ui->leValue->setText(current_->autoValue());
    else
        ui->leValue->clear();
    updateHelp();
}

void EditValueDialog::updateHelp() {
    if (!current_) {
        ui->laHelp->clear();
    } else {
        const int type = current_->type();
        // For example, TypeInteger shows as "Number", and any type other than string or integer
        // shows as "Unknown".
        const QString typeName = type == GovaConfig::TypeString    ? "String"
                                 : type == GovaConfig::TypeInteger ? "Number"
                                                                   : "Unknown";
        // Names and descriptions come from the description file: shown escaped, never as markup.
        ui->laHelp->setText(QString("<b>%1</b> (%2)<br>Version: %3<br>Description: %4")
                                .arg(current_->name().toHtmlEscaped(), typeName)
                                .arg(current_->protocol())
                                .arg(current_->description().toHtmlEscaped()));
    }
    // Refits the dialog to the new help text, within the fixed-size constraint set in the
    // constructor.
    adjustSize();
}

// Checks run in a fixed order: the true/false flag first, then the RGB flag, and only then a range
// check for integer types. Any other type accepts any text.
QString EditValueDialog::checkValue(const RegistrationItem* item, const QString& value) {
    if (item->hasFlags(GovaConfig::FlagTrueFalse)) {
        if (value != "1" && value != "0")
            return "Value must be 0 (off, disabled) or 1 (on, enabled).";
        return QString();
    }
    if (item->hasFlags(GovaConfig::FlagRgb)) {
        int r, g, b;
        if (!parseColor(value, &r, &g, &b))
            return "Value must be a color in this format: 0xRRGGBB ,where R,G,B are hex digits.\n";
        return QString();
    }
    if (item->type() != GovaConfig::TypeInteger)
        return QString();
    // Without the min and max flags, the allowed range is 0 to 65535.
    const int minimum = item->hasFlags(GovaConfig::FlagMin) ? item->minimum() : 0;
    const int maximum = item->hasFlags(GovaConfig::FlagMax) ? item->maximum() : 65535;
    const bool hasExtra = item->hasFlags(GovaConfig::FlagExtra);
    // The extra value passes on an exact text match, even outside the range: for example, with a
    // range of 1 to 10 and an extra of -1, "-1" is accepted here.
    if (hasExtra && value == QString::number(item->extra()))
        return QString();
    // The C locale without group separators: "1,000" would be read back as 0 later.
    QIntValidator validator(minimum, maximum);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    validator.setLocale(c);
    QString text = value;
    int pos = 0;
    // Only Acceptable passes. An empty text is Intermediate and fails, and "70000" fails against
    // the default range of 0 to 65535.
    if (validator.validate(text, pos) == QValidator::Acceptable)
        return QString();
    if (hasExtra)
        return QString("Value must be an integer between %1 and %2 or %3.")
            .arg(minimum).arg(maximum).arg(item->extra());
    return QString("Value must be an integer between %1 and %2.").arg(minimum).arg(maximum);
}

void EditValueDialog::onBnOK() {
    // With no current item, the dialog accepts the value unchecked.
    if (current_) {
        const QString error = checkValue(current_, value());
        if (!error.isEmpty()) {
            QMessageBox::critical(this, "Error", error);
            return;
        }
    }
    accept();
}

void EditValueDialog::onBnCancel() { reject(); }
