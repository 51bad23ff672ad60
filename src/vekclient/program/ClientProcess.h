#pragma once
// The client program from its entry point to its exit code: the process is prepared (Qt, logging,
// COM, taskbar identity, environment checks, the gateway redirect, Winsock, the control's class
// object), then one VekClient run decides what happens with the connection the command line names.

// 1 after a failed locale check, a failed control class object or a failed command line; else 0.
int runClientProcess(int argc, char* argv[]);
