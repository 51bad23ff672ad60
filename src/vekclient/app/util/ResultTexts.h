#pragma once
// The RDP control reports the end of a connection, a failed logon and the outcome of a RemoteApp
// launch as numbers; these turn them into the English texts the session window shows or logs.
#include <QString>
#include <cstdint>

// True unless the reason is an ordinary end of a session. Fills the text only when it is empty.
bool disconnectReasonText(int32_t reason, QString& text);
// Always fills the text; always false.
bool logonErrorText(int32_t code, QString& text);
// Always fills the text; false only for 0 (launched).
bool remoteProgramResultText(int32_t result, bool isExecutable, const QString& programName,
                             QString& text);

// A code as unsigned 32-bit hexadecimal, at least fieldWidth digits padded with '0': negative
// codes (logon errors, HRESULT-like values) read as their 32-bit value, never as "-0000001".
QString hexCode(int32_t code, int fieldWidth);
