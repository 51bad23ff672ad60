#pragma once
// The numbers of the seven window messages through which the plug-in talks to the session window.
// Both sides register the same names, so they agree on the numbers. They are registered only in
// the own seamless mode; the session window dispatches them only when all seven are non-zero, so
// that a message whose number happens to collide never reaches a handler in another mode.
#include <windows.h>

struct VekAppMessageNumbers {
    UINT quitOk = 0;                     // "VEKAPPQUITOK"
    UINT quit = 0;                       // "VEKAPPQUIT"
    UINT connected = 0;                  // "VEKAPPCONNECTED"
    UINT disconnectTimeout = 0;          // "VEKAPPDISCONNECTTIMEOUT"
    UINT disconnectTimeoutImmediate = 0; // "VEKAPPDISCONNECTTIMEOUTIMMEDIATE"
    UINT taskbarIcon = 0;                // "VEKAPPTASKBARICON"
    UINT hello = 0;                      // "VEKAPPHELLO"

    bool allRegistered() const;
    // Registers the seven names in the order above; a name that cannot be registered keeps 0.
    void registerAll();
};
