#pragma once
#include <QDialog>

namespace Ui { class AboutDialog; }

// The versions of the client, the RDP control, the system and Qt, and what the machine supports.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

private:
    Ui::AboutDialog* ui;
};
