#pragma once
#include <QValidator>

class QLineEdit;

// Refuses connection names that cannot be file names, and says why in a tool tip at the edit.
class TFilenameValidator : public QValidator {
    Q_OBJECT
public:
    explicit TFilenameValidator(QLineEdit* edit);
    State validate(QString& input, int& position) const override;

    // "\/:*?"<>| are not allowed to be part of the name."
    static QString refusalText();

private:
    QLineEdit* edit_;
};
