#pragma once
// The connecting feedback of a launch that is being handed to a running client: the hand-over may
// wait several seconds for the serving instance, and a user who sees nothing meanwhile starts the
// program again. The connecting dialog shows while the wait lasts; its Cancel stops the wait.
#include <QString>

#include <functional>

class ConnectDialog;

struct HandOverFeedback {
    QString server;          // the connection's "full address", shown under "Connecting to:"
    int showAfterMs = 300;   // a quick answer (no running client, or one that answers at once) shows nothing
    // Called on the user-interface thread when the user cancels; it must make the wait end soon.
    std::function<void()> cancel;
    // Called with the dialog once it is shown (tests look at it); may be empty.
    std::function<void(ConnectDialog&)> shown;

    // Runs open on a worker thread and returns its result; the user-interface thread runs the
    // dialog meanwhile. cancelled: the user cancelled before open returned.
    int run(const std::function<int()>& open, bool& cancelled) const;
};
