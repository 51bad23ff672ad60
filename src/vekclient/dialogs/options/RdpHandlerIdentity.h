#pragma once
#include <QString>

// The extension of the handler identity: ".%1" filled with "rdp".
inline QString rdpExtensionText() { return QString(".%1").arg("rdp"); }
