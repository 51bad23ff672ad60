#pragma once
// The copy of a connection that the seamless plug-in launches from (TemporaryConnectionFile.h).
#include <QString>

namespace GovaConfig { class Items; }

// Writes settings, as they are now, to a new temporary connection file: the path, or empty (and
// nothing left behind) when it could not be written.
QString writeLaunchCopy(GovaConfig::Items& settings);
