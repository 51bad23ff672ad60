#pragma once
// Handing a RemoteApp launch to a client instance that already runs a session to the same server,
// as the same user, through the same gateway and in the same mode.
#include <QString>

#include <functional>

class SessionRecord;
class SessionRegistry;
namespace GovaConfig { class Items; }

// The session registry key of a connection: the mode, the server's first IPv4 address (or the
// host name when it resolves to nothing), the port, the user and the gateway.
QString sessionKeyOf(const GovaConfig::Items& settings, bool ownMode);

// The launch request of a connection. TS RemoteApp: text 1 is the program, quoted when it holds a
// blank, followed by its arguments, so that the serving instance splits it back exactly; text 2
// the working directory. Own seamless mode: text 1 is launchFile, the copy of the connection this
// client wrote after its checks, which the serving instance's plug-in reads later.
SessionRecord launchRequestOf(const GovaConfig::Items& settings, bool ownMode, const QString& launchFile);

// What the run loop does with a launch once the session registry answered. Every launch ends in
// exactly one of these: a launch the running instance did not take is this process's to connect.
enum class HandOverAnswer {
    HandedOver = 0,  // the serving instance took the request: this process ends its attempt
    ConnectHere = 1, // this process connects: it serves the key, or nothing could be handed over
    AlreadyOpen = 2, // this process already holds the registry: it runs no second session
    Cancelled = 3    // the user cancelled while the running instance had not taken the request
};
// registryResult: a SessionRegistry::OpenResult; cancelled: the user cancelled the wait.
HandOverAnswer handOverAnswer(int registryResult, bool cancelled);

// Runs open, the registry's hand-over, which may wait for the serving instance for several
// seconds, and returns its result; sets cancelled when the user cancelled meanwhile. The run loop
// shows the connecting feedback while it waits; without one, open runs as it is.
using HandOverWait = std::function<int(const std::function<int()>& open, bool& cancelled)>;

// Hands the launch over or tells the run loop to connect: a HandOverAnswer as int. The serving instance's
// window is brought to the foreground after a hand-over, and it owns launchFile from then on.
int HandOverToRunningSession(GovaConfig::Items* settings, bool ownMode, SessionRegistry& registry,
                             const QString& launchFile, const HandOverWait& wait = HandOverWait());
