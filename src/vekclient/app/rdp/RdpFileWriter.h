#pragma once
// Writing a connection's item set as an .rdp file.
#include <QString>

#include "app/rdp/RdpTextCodec.h"

class RdpSettingsAccess;

// The file's text: the stored values that are written, in insertion order, each line ending in
// CR LF. The addresses are written as the file keeps them.
QString rdpFileText(RdpSettingsAccess& settings);

// False when the file cannot be written; the previous file then stays as it was, since the new
// one replaces it only once it is complete.
bool writeRdpFile(const QString& path, RdpSettingsAccess& settings, unsigned codePage = kRdpSystemCodePage);
