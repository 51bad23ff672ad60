#pragma once
// The settings an .rdp signature can cover: how each one's line begins and how the file's
// "signscope" line names it.
#include <QString>

struct SignScopeRow {
    const char* prefix; // "full address:s:"
    const char* name;   // "Full Address"
};

// The 41 rows, in their fixed order.
int signScopeRowCount();
const SignScopeRow& signScopeRow(int index);

// Without reverse: the name of the first row whose prefix equals text; with reverse: the prefix
// of the first row whose name equals text. Case is ignored; no match gives the empty text.
QString lookupSignScope(const QString& text, bool reverse);

// The name of the row whose key (its prefix up to the first ":") equals key, case ignored, or
// the empty text. The reader counts covered lines by key alone, so that another type letter or
// another spelling of a covered key cannot slip a line past the signature.
QString signScopeNameOfKey(const QString& key);
