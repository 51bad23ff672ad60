#pragma once
// Handing a RemoteApp launch to a client instance that already runs a session to the same server,
// as the same user, through the same gateway and in the same mode.
#include <QString>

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

// 0: handed over (this process ends its attempt; the serving instance's window is brought to the
// foreground, and it owns launchFile from now on); 1: this process runs the session; 2: the
// registry was not usable.
int HandOverToRunningSession(GovaConfig::Items* settings, bool ownMode, SessionRegistry& registry,
                             const QString& launchFile);
