#pragma once
#include <QDialog>

namespace Ui { class ConnectDialog; }

// The busy window shown while the control connects. Cancel, Esc and the title bar's close button
// all mean the same: the caller's cancel flag is set and the window hides.
class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectDialog(QWidget* parent = nullptr);
    ~ConnectDialog() override;

    void setServerText(const QString& text);
    void setInfoText(const QString& text);
    // Stores the caller's flag and clears it: a flag left set by an earlier connection must not
    // cancel the next one.
    void setCancelFlag(bool* flag);
    bool isCancelled() const;

public slots:
    void onBnCancel();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::ConnectDialog* ui;
    bool* cancelFlag_ = nullptr;
};
