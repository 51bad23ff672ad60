#pragma once
#include <QDialog>

namespace Ui { class OptionsDialog; }

// Whether the client is the handler of .rdp files, making it so, and whether start-up asks.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

public slots:
    void init();
    void onBnFAMakeDefault();
    void onBnClose();

private:
    Ui::OptionsDialog* ui;
};
