#pragma once
// Set when the open connection file's signature was refused: the connection forms (the logon
// dialog and its setting sub-dialogs) then stay disabled so nothing of that file is edited or used.
// The logon dialog sets and clears it; the sub-dialogs only read it.
extern bool signatureRejected;
