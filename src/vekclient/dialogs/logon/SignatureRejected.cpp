/*
 * Defines the shared rejected-signature flag; it starts false, so forms start enabled.
 */
#include "dialogs/logon/SignatureRejected.h"

bool signatureRejected = false;
