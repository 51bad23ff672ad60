/*
 * The refused-signature flag starts false until the logon dialog sets it.
 */
#include "dialogs/resources/SignatureRejected.h"

bool signatureRejected = false;
