#pragma once
// Set when the connection file opened last carries a signature that does not verify: while it is
// set, the connection forms stay disabled so that nothing of the rejected file can be changed
// and connected or saved as if it were trusted.
extern bool signatureRejected;
