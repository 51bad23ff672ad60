/*
 * Checks connection names against a forbidden character set. Input that hasNoneOf accepts is
 * Acceptable; anything else is Invalid, so the line edit refuses the edit and a tool tip says why.
 */
#include "dialogs/logon/TFilenameValidator.h"

#include <QLineEdit>
#include <QToolTip>

#include "app/util/TextFunctions.h"

TFilenameValidator::TFilenameValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}

QString TFilenameValidator::refusalText() {
    return QStringLiteral("%1 are not allowed to be part of the name.").arg(kFileNameForbiddenCharacters);
}

QValidator::State TFilenameValidator::validate(QString& input, int&) const {
    if (hasNoneOf(input, kFileNameForbiddenCharacters))
        return Acceptable;
    // The tip is anchored at the edit's top-left corner, mapped to screen coordinates, and names
    // the forbidden characters.
    QToolTip::showText(edit_->mapToGlobal(QPoint(0, 0)), refusalText(), edit_);
    return Invalid;
}
