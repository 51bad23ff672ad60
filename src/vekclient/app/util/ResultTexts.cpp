/*
 * Turns the numbers that the RDP control reports for a disconnect, a failed logon and a RemoteApp
 * launch into English texts, each ending in its code in hexadecimal. Disconnect reasons and logon
 * errors are found by a linear search of code-and-text tables, with a shared "Unknown error." for
 * any code missing from them; RemoteApp results index an array of texts directly. Each function
 * also returns whether the outcome should be treated as an error, and hexCode formats the code the
 * same way in all three texts.
 */
#include "app/util/ResultTexts.h"

namespace {

// One table row, a code with its fixed Latin-1 text.
struct CodeText {
    int32_t code;
    const char* text;
};

const char kUnknown[] = "Unknown error.";

// Searched from the top and the first match wins; several codes share a text (0x106, 0x206 and
// 0x306 all read "Out of memory.").
const CodeText kDisconnectReasons[] = {
    {0x0, "No information is available."},
    {0x1, "Local disconnection. This is not an error code."},
    {0x2, "Remote disconnection by user. This is not an error code."},
    {0x3, "Remote disconnection by server. This is not an error code."},
    {0x104, "DNS name lookup failure."},
    {0x106, "Out of memory."},
    {0x206, "Out of memory."},
    {0x306, "Out of memory."},
    {0x108, "Connection timed out."},
    {0x204, "Windows Sockets connect failed."},
    {0x208, "Host not found error."},
    {0x304, "Windows Sockets send call failed."},
    {0x308, "The IP address specified is not valid."},
    {0x404, "Windows Sockets recv call failed."},
    {0x406, "Security data is not valid."},
    {0x408, "Internal error."},
    {0x506, "The encryption method specified is not valid."},
    {0x508, "DNS lookup failed."},
    {0x604, "Windows Sockets gethostbyname call failed."},
    {0x606, "Server security data is not valid."},
    {0x608, "Internal timer error."},
    {0x704, "Time-out occurred."},
    {0x706, "Failed to unpack server certificate."},
    {0x804, "Bad IP address specified."},
    {0x807, "SSL_ERR_LOGON_FAILURE: Login failed."},
    {0x808, "License negotiation failed."},
    {0x904, "Socket closed."},
    {0x906, "Internal security error."},
    {0xA06, "Internal security error."},
    {0x908, "Licensing time-out."},
    {0xA07, "SSL_ERR_NO_SUCH_USER: The specified user has no account."},
    {0xB06, "Encryption error."},
    {0xB07, "SSL_ERR_ACCOUNT_DISABLED: The account is disabled."},
    {0xC06, "Decryption error."},
    {0xC07, "SSL_ERR_ACCOUNT_RESTRICTION: The account is restricted."},
    {0xC08, "Decompression error."},
    {0xD07, "SSL_ERR_ACCOUNT_LOCKED_OUT: The account is locked out."},
    {0xE07, "SSL_ERR_ACCOUNT_EXPIRED: The account is expired."},
    {0xF07, "SSL_ERR_PASSWORD_EXPIRED: The password is expired."},
    {0x1207, "SSL_ERR_PASSWORD_MUST_CHANGE: The user password must be changed before logging on "
             "for the first time."},
    {0x1607, "SSL_ERR_DELEGATION_POLICY: The policy does not support delegation of credentials to "
             "the target server."},
    {0x1707, "SSL_ERR_POLICY_NTLM_ONLY: Delegation of credentials to the target server is not "
             "allowed unless mutual authentication has been achieved."},
    {0x1807, "SSL_ERR_NO_AUTHENTICATING_AUTHORITY: No authority could be contacted for "
             "authentication. The domain name of the authenticating party could be wrong, the "
             "domain could be unreachable, or there might have been a trust relationship "
             "failure."},
    {0x1B07, "SSL_ERR_CERT_EXPIRED: The received certificate is expired."},
    {0x1C07, "SSL_ERR_SMARTCARD_WRONG_PIN: An incorrect PIN was presented to the smart card."},
    {0x2107, "SSL_ERR_FRESH_CRED_REQUIRED_BY_SERVER: The server authentication policy does not "
             "allow connection requests using saved credentials. The user must enter new "
             "credentials."},
    {0x2207, "SSL_ERR_SMARTCARD_CARD_BLOCKED: The smart card is blocked."},
};

// Codes above 0x7FFFFFFF are cast to int32_t so they compare equal to the signed code as it
// arrives: 0xC000006D is stored as a negative number.
const CodeText kLogonErrors[] = {
    {0, "The logon failed because the logon credentials are not valid."},
    {1, "The password is expired. The user must update their password to continue logging on."},
    {int32_t(0xC0000224),
     "The password is expired. The user must update their password to continue logging on."},
    {2, "Another logon or post-logon error occurred. The Remote Desktop client displays a logon "
        "screen to the user."},
    {3, "The Remote Desktop client displays a dialog box that contains important information for "
        "the user."},
    {int32_t(0xC000006D), "The attempted logon is not valid. This is due to either an incorrect "
                          "user name or incorrect authentication information."},
    {int32_t(0xC000006E),
     "The user name and authentication information are valid, but authentication was blocked "
     "due to restrictions on the user account, such as time-of-day restrictions."},
    {-7, "Winlogon is displaying the Disconnect Refused dialog box."},
    {-6, "Winlogon is displaying the No Permissions dialog box."},
    {-5, "Winlogon is displaying the Session Contention dialog box."},
    {-4, "Winlogon is displaying the Reconnect dialog box."},
    {-3, "Winlogon is ending silently."},
    {-2, "Winlogon is continuing with the logon process."},
    {-1, "The user was denied access."},
};

// The array position is the result code: 0 is the launch that worked and 7 the secure desktop, so
// the order of the entries must not change.
const char* const kRemoteProgramResults[] = {
    "The RemoteApp program launched successfully.",
    "The remote session is locked and the RemoteApp program cannot be launched. The user must "
    "enter their credentials to unlock the session, and then launch the RemoteApp program.",
    "The RemoteApp program returned a protocol error.",
    "The RemoteApp program is not in the approved list of the RD Session Host server.",
    "The network path to the RemoteApp program was denied.",
    "The RemoteApp program file was not found.",
    "The RemoteApp program failed to launch.",
    "The RemoteApp program cannot be launched because the session is currently displaying the "
    "secure desktop.",
};

template <size_t N>
QString lookup(const CodeText (&table)[N], int32_t code) {
    // Linear search; the table size comes from the array reference, so a new row needs no count
    // kept anywhere else.
    for (const CodeText& row : table) {
        if (row.code == code)
            return QString::fromLatin1(row.text);
    }
    return QString::fromLatin1(kUnknown);
}

// Reasons listed here make disconnectReasonText return false; some of them have no table row, so
// their text reads "Unknown error." while they still count as ordinary.
bool isOrdinaryDisconnect(int32_t reason) {
    switch (reason) {
    case 1: case 2: case 3: case 0x509: case 0x1F07: case 0x300001D: case -1:
        return true;
    default:
        return false;
    }
}

} // namespace

QString hexCode(int32_t code, int fieldWidth) {
    // The cast to quint32 gives a negative code its 32-bit two's-complement value, and fieldWidth
    // is only a minimum: 0x104 at width 4 gives "0104", and -1 at width 4 gives "ffffffff"
    // (lower-case digits).
    return QString("%1").arg(static_cast<quint32>(code), fieldWidth, 16, QLatin1Char('0'));
}

bool disconnectReasonText(int32_t reason, QString& text) {
    // A text the caller has already set is kept untouched and only the result is computed; 0x904,
    // for example, gives "Error: Socket closed.\nError code: 0x0904" and returns true.
    if (text.isEmpty()) {
        text = QStringLiteral("Error: ") + lookup(kDisconnectReasons, reason) +
               QStringLiteral("\nError code: 0x") + hexCode(reason, 4);
    }
    return !isOrdinaryDisconnect(reason);
}

bool logonErrorText(int32_t code, QString& text) {
    // Always overwritten; -1 gives "The user was denied access.\nError code: 0xffffffff".
    text = lookup(kLogonErrors, code) + QStringLiteral("\nError code: 0x") + hexCode(code, 8);
    return false;
}

bool remoteProgramResultText(int32_t result, bool isExecutable, const QString& programName,
                             QString& text) {
    // The number of texts, eight, which is also the first code with no text.
    const int count = int(sizeof kRemoteProgramResults / sizeof kRemoteProgramResults[0]);
    // A negative result, or one of eight or more, reads "Unknown error." but is still shown with
    // its code.
    const QString description = (result >= 0 && result < count)
                                    ? QString::fromLatin1(kRemoteProgramResults[result])
                                    : QString::fromLatin1(kUnknown);
    // With result 5, isExecutable true and the name "Calc": "Failed to start Calc.\nError: The
    // RemoteApp program file was not found.\nError code: 0x00000005(1)" and then the administrator
    // line.
    text = QStringLiteral("Failed to start ") + programName + QStringLiteral(".\nError: ") +
           description +
           QString("\nError code: 0x%1(%2)").arg(hexCode(result, 8)).arg(isExecutable ? 1 : 0) +
           QStringLiteral("\nFor assistance, contact your system administrator.");
    // Only 0, the launch that worked, counts as no error.
    return result != 0;
}
