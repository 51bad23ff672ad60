#include "dialogs/resources/RedirectionText.h"

namespace RedirectionText {

namespace {
const QChar kSeparator(QLatin1Char(';'));
const QString kAll = QStringLiteral("*");
} // namespace

QStringList entries(const QString& text) {
    return text.split(kSeparator, Qt::SkipEmptyParts);
}

bool namesEntry(const QString& text, const QString& entry) {
    return !entry.isEmpty() && entries(text).contains(entry, Qt::CaseSensitive);
}

QString compose(bool all, const QStringList& chosen, bool laterChosen, const QString& laterWord,
                const QStringList& offered, const QString& previous) {
    if (all)
        return kAll;
    QStringList result = chosen;
    // The dialog showed what the control offers: what it no longer offers was left unchecked. With
    // no list at all the user saw none of the entries, and none of them may be lost.
    if (offered.isEmpty()) {
        for (const QString& entry : entries(previous)) {
            if (entry == kAll || entry == laterWord || result.contains(entry))
                continue;
            result.append(entry);
        }
    }
    if (laterChosen)
        result.append(laterWord);
    return result.join(kSeparator);
}

} // namespace RedirectionText
