#pragma once
#include <QDialog>

class FileIcons;
namespace Ui { class IconSelectionDialog; }

// Lets the user pick one of the icons a file holds.
class IconSelectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit IconSelectionDialog(QWidget* parent = nullptr);
    ~IconSelectionDialog() override;

    // The chosen icon's index; -1 when the file has no icons (no dialog is shown), when the dialog
    // was not accepted or when nothing is selected.
    int select(const FileIcons& icons);

private:
    Ui::IconSelectionDialog* ui;
};
