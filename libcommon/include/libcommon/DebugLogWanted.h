#pragma once
// Whether a log line would go anywhere. VEK_LOG formats its line (and evaluates its arguments)
// before the back end decides; a hot path whose line needs calls into the system for its
// arguments (the active, foreground and focus windows: a wineserver round trip each under Wine)
// asks first.
bool DebugLogWanted();
