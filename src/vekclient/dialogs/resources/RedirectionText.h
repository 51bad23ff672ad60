#pragma once
// The ";"-separated redirection texts of "drivestoredirect" and "devicestoredirect": "*" for
// everything, else drive names or device instance ids plus the word for what is plugged in later
// ("DynamicDrives", "DynamicDevices"). Entries are compared whole and case-sensitively: an id that
// is the prefix of another id names only itself.
#include <QString>
#include <QStringList>

namespace RedirectionText {

// The entries of a text, empty ones left out.
QStringList entries(const QString& text);
// True when text has entry as one of its entries.
bool namesEntry(const QString& text, const QString& entry);

// The text to store after the dialog: "*" when everything is chosen; otherwise the chosen offered
// entries in order, then the later-plugged word when chosen. An entry of the previous text that is
// not offered (a drive no longer attached) is dropped; only when nothing is offered at all (the
// control gives no list) are the previous entries kept, before the later-plugged word.
QString compose(bool all, const QStringList& chosen, bool laterChosen, const QString& laterWord,
                const QStringList& offered, const QString& previous);

} // namespace RedirectionText
