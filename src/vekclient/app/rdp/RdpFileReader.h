#pragma once
// Reading an .rdp file into a connection's item set.
#include <QString>

#include "app/rdp/RdpTextCodec.h"

class RdpSettingsAccess;

// False when the file cannot be opened (the values stay as they were). Otherwise every stored
// value is replaced by the registered settings of the file, its signature lines are recorded and
// the covered values frozen, and the addresses are put in connect view.
bool readRdpFile(const QString& path, RdpSettingsAccess& settings, unsigned codePage = kRdpSystemCodePage);

// The same over text already decoded (the lines of one file).
void readRdpText(const QString& text, RdpSettingsAccess& settings);
