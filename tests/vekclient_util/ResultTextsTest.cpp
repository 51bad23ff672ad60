// The texts of disconnect reasons, logon errors and RemoteApp results.
#include <gtest/gtest.h>

#include "app/util/ResultTexts.h"

namespace {

// Converts to std::string so EXPECT_EQ can compare against a plain C literal and print both sides
// readably when a check fails.
std::string s(const QString& t) { return t.toStdString(); }

// One case: the reason code, the text the output string holds before the call, the expected return
// value, and the expected text afterwards.
struct DisconnectRow {
    int32_t reason;
    const char* before;
    bool answer;
    const char* after;
};

// The return value is checked apart from the text and does not follow from whether a code is
// known: unknown 0x509 returns false, unknown 0x10000 returns true. Codes below 0x10000 print with
// at least four lowercase hex digits (0x509 gives 0509); larger ones print in full (0x300001D
// gives 300001d). Reason 4 returns true and leaves its preset text untouched.
TEST(DisconnectReasonText, Table) {
    const DisconnectRow rows[] = {
        {0x509, "", false, "Error: Unknown error.\nError code: 0x0509"},
        {4, "Set by the control", true, "Set by the control"},
        {0x10000, "", true, "Error: Unknown error.\nError code: 0x10000"},
        {0, "", true, "Error: No information is available.\nError code: 0x0000"},
        {1, "", false, "Error: Local disconnection. This is not an error code.\nError code: 0x0001"},
        {2, "", false, "Error: Remote disconnection by user. This is not an error code.\n"
                       "Error code: 0x0002"},
        {3, "", false, "Error: Remote disconnection by server. This is not an error code.\n"
                       "Error code: 0x0003"},
        {0x1F07, "", false, "Error: Unknown error.\nError code: 0x1f07"},
        {0x300001D, "", false, "Error: Unknown error.\nError code: 0x300001d"},
        {0x104, "", true, "Error: DNS name lookup failure.\nError code: 0x0104"},
        {0x306, "", true, "Error: Out of memory.\nError code: 0x0306"},
        {0xA06, "", true, "Error: Internal security error.\nError code: 0x0a06"},
        {0x2207, "", true, "Error: SSL_ERR_SMARTCARD_CARD_BLOCKED: The smart card is blocked.\n"
                           "Error code: 0x2207"},
        // Negative reasons are shown as their 32-bit value, never with a minus sign.
        {-1, "", false, "Error: Unknown error.\nError code: 0xffffffff"},
        {-2, "", true, "Error: Unknown error.\nError code: 0xfffffffe"},
    };
    for (const DisconnectRow& row : rows) {
        // Rows have no names, so the reason code is attached to any failure inside this iteration.
        SCOPED_TRACE(row.reason);
        // Only the reason 4 row starts with a non-empty text. Every other row starts empty, so its
        // expected text is exactly what the function writes.
        QString text = QString::fromLatin1(row.before);
        EXPECT_EQ(disconnectReasonText(row.reason, text), row.answer);
        EXPECT_EQ(s(text), row.after);
    }
}

// Each of these codes must return true and write a text that starts with "Error: " but is not the
// unknown-code fallback.
TEST(DisconnectReasonText, EveryListedCodeHasItsOwnMessage) {
    const int32_t listed[] = {0x108, 0x204, 0x208, 0x304, 0x308, 0x404, 0x406, 0x408, 0x506,
                              0x508, 0x604, 0x606, 0x608, 0x704, 0x706, 0x804, 0x807, 0x808,
                              0x904, 0x906, 0x908, 0xA07, 0xB06, 0xB07, 0xC06, 0xC07, 0xC08,
                              0xD07, 0xE07, 0xF07, 0x1207, 0x1607, 0x1707, 0x1807, 0x1B07,
                              0x1C07, 0x2107, 0x206, 0x106};
    for (int32_t code : listed) {
        QString text;
        EXPECT_TRUE(disconnectReasonText(code, text));
        // The streamed code is appended to the failure message, naming the code that fell back.
        EXPECT_FALSE(text.contains("Unknown error.")) << code;
        EXPECT_TRUE(text.startsWith("Error: ")) << code;
    }
}

// logonErrorText returns false for every row and replaces the text entirely. Codes print as eight
// lowercase hex digits, and negative ones as their 32-bit pattern (-7 gives fffffff9). Codes 1 and
// 0xC0000224 share one message, while -8 and 4 fall back to "Unknown error.".
TEST(LogonErrorText, Table) {
    struct Row {
        int32_t code;
        const char* text;
    } rows[] = {
        {0, "The logon failed because the logon credentials are not valid.\n"
            "Error code: 0x00000000"},
        {1, "The password is expired. The user must update their password to continue logging "
            "on.\nError code: 0x00000001"},
        {int32_t(0xC0000224), "The password is expired. The user must update their password to "
                              "continue logging on.\nError code: 0xc0000224"},
        {int32_t(0xC000006D), "The attempted logon is not valid. This is due to either an "
                              "incorrect user name or incorrect authentication information.\n"
                              "Error code: 0xc000006d"},
        {-1, "The user was denied access.\nError code: 0xffffffff"},
        {-7, "Winlogon is displaying the Disconnect Refused dialog box.\nError code: 0xfffffff9"},
        {-8, "Unknown error.\nError code: 0xfffffff8"},
        {4, "Unknown error.\nError code: 0x00000004"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // Prefilled so that a function that appended instead of replacing would leave "left over"
        // in front and fail.
        QString text = "left over";
        EXPECT_FALSE(logonErrorText(row.code, text));
        EXPECT_EQ(s(text), row.text);
    }
}

// The text frames the message with the program name, then the code in hex followed by the
// executable flag in parentheses as 1 or 0, then a fixed closing line. Even code 0, whose message
// reports success, gets the "Failed to start" frame, and that row is the only one returning false.
TEST(RemoteProgramResultText, Table) {
    struct Row {
        int32_t code;
        bool executable;
        const char* program;
        bool answer;
        const char* text;
    } rows[] = {
        {5, true, "calc", true,
         "Failed to start calc.\nError: The RemoteApp program file was not found.\n"
         "Error code: 0x00000005(1)\nFor assistance, contact your system administrator."},
        {0, false, "notepad", false,
         "Failed to start notepad.\nError: The RemoteApp program launched successfully.\n"
         "Error code: 0x00000000(0)\nFor assistance, contact your system administrator."},
        {8, true, "x", true,
         "Failed to start x.\nError: Unknown error.\nError code: 0x00000008(1)\n"
         "For assistance, contact your system administrator."},
        {-1, false, "x", true,
         "Failed to start x.\nError: Unknown error.\nError code: 0xffffffff(0)\n"
         "For assistance, contact your system administrator."},
        // A program name with a placeholder-like text stays as it is.
        {3, false, "a%1b", true,
         "Failed to start a%1b.\nError: The RemoteApp program is not in the approved list of the "
         "RD Session Host server.\nError code: 0x00000003(0)\n"
         "For assistance, contact your system administrator."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        QString text;
        EXPECT_EQ(remoteProgramResultText(row.code, row.executable, row.program, text),
                  row.answer);
        EXPECT_EQ(s(text), row.text);
    }
}

// The value is printed as unsigned 32-bit lowercase hex, padded with zeros up to the width but
// never cut: INT32_MIN gives 80000000, and 0x123456 with width 4 keeps all six digits.
TEST(HexCode, UnsignedThirtyTwoBit) {
    EXPECT_EQ(s(hexCode(-1, 8)), "ffffffff");
    EXPECT_EQ(s(hexCode(INT32_MIN, 8)), "80000000");
    EXPECT_EQ(s(hexCode(0x509, 4)), "0509");
    EXPECT_EQ(s(hexCode(0x123456, 4)), "123456");
}

} // namespace
