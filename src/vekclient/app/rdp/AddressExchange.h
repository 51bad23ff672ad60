#pragma once
// While a file's settings are in memory, "full address" holds the address to connect to: the
// file's "alternate full address" when it has one. Import puts the values in that connect view,
// export puts them back as the file keeps them.
#include <QString>

class RdpSettingsAccess;

// Does nothing unless hookName is "hook_alternatefulladdress".
void applyAlternateFullAddressHook(RdpSettingsAccess& settings, const QString& hookName, bool import);
