#pragma once
// Replacing a saved password through the Windows credential prompt (the newer one when credui.dll
// offers it, else the legacy one).
#include <QString>

// True when a new password was written; a cancelled prompt changes nothing.
bool editSavedCredential(const QString& server);
