#pragma once
#include <QDialog>

namespace Ui { class AskDefaultDialog; }

// The start-up question whether the client should become the .rdp handler.
class AskDefaultDialog : public QDialog {
    Q_OBJECT
public:
    explicit AskDefaultDialog(QWidget* parent = nullptr);
    ~AskDefaultDialog() override;

    // True when answered Yes. Closing by the title bar stores nothing and answers false.
    bool ask(const QString& question);

public slots:
    void onBnYes();
    void onBnNo();

private:
    Ui::AskDefaultDialog* ui;
};
