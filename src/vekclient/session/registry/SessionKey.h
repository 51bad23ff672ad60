#pragma once
// The session registry's key: which running client may take over a launch. Two connections share
// a session only when they go to the same server and port, log on as the same user, through the
// same gateway, in the same mode; anything less would start a program under another account or on
// another server. The caller resolves the server (first IPv4 address of the host, or the host
// itself when it resolves to nothing) and splits the address into host and port.
#include <QString>

struct SessionKeyParts {
    bool ownMode = false; // the own seamless mode ("VEK") or the control's RemoteApp mode ("TS")
    QString server;       // resolved address, or the host name when it resolved to nothing
    int port = 0;         // 0: the address named no port (the RDP default applies)
    QString userName;     // as the connection logs on ("domain\user", "user@domain" or "user")
    QString gateway;      // the gateway host; empty when none is used
};

constexpr int DefaultRdpPort = 3389;

// "TS" or "VEK", then the server, port, user and gateway, each percent-encoded and separated by
// "|". Host and user names are compared without case, so they are lowered; the RDP default port
// and an unnamed port give the same key.
QString sessionKey(const SessionKeyParts& parts);

// The kernel object names of a key's segment and of its lock. Keys hold characters that object
// names cannot ("\" in a user name), so the names carry a digest of the key.
QString sessionSegmentName(const QString& key);
QString sessionLockName(const QString& key);
