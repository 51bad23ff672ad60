#pragma once
#include <QDialog>
#include <QList>
#include <QPair>

namespace GovaConfig {
class Items;
class RegistrationItem;
struct Category;
}
namespace Ui { class EditValueDialog; }

// Gives a value to one registered setting that the logon dialog shows no widget for: edit mode
// (one given setting) or add mode (a choice of the settings that can still be added). The value
// is checked against the registration before the dialog closes.
class EditValueDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditValueDialog(QWidget* parent = nullptr);
    ~EditValueDialog() override;

    void setupEdit(const QString& name, const QString& value, GovaConfig::RegistrationItem* item);
    bool setupAdd(GovaConfig::Items* items);
    GovaConfig::RegistrationItem* currentItem() const { return current_; }
    QString value() const;
    int mode() const { return mode_; }

    // The error text for a value of the item, or an empty text when the value is acceptable.
    static QString checkValue(const GovaConfig::RegistrationItem* item, const QString& value);

public slots:
    void onCbSettingActivated(int index);
    void onBnOK();
    void onBnCancel();

private:
    void updateHelp();

    Ui::EditValueDialog* ui;
    int mode_ = 0;  // 0 none, 1 edit, 2 add
    GovaConfig::RegistrationItem* current_ = nullptr;
    QList<QPair<GovaConfig::Category*, GovaConfig::RegistrationItem*>> addable_;
};
