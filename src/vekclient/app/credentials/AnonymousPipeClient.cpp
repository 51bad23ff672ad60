/*
 * Takes the process's standard input and output as the child's end of the credential pipe. start()
 * captures both handles once, and read() then pulls raw bytes from standard input. read fails
 * until start has succeeded, because no input handle is held before then.
 */
#include "app/credentials/AnonymousPipeClient.h"

#include "app/log/LogCategory.h"

namespace {

// GetStdHandle can report a missing handle as null or as INVALID_HANDLE_VALUE, and neither is
// usable.
bool usable(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }

} // namespace

bool AnonymousPipeClient::start()
{
    if (m_stdout || m_stdin) {
        qDebug() << LogAnonymousPipeClient << "Could not start.. already started";
        return false;
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!usable(output)) {
        qDebug() << LogAnonymousPipeClient << "Could not get stdout";
        return false;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(input)) {
        qDebug() << LogAnonymousPipeClient << "Could not get stdin";
        return false;
    }
    m_stdout = output;
    m_stdin = input;
    return true;
}

bool AnonymousPipeClient::read(void* buffer, DWORD n, DWORD* received)
{
    DWORD got = 0;
    if (received)
        *received = 0;
    if (!m_stdin || !ReadFile(m_stdin, buffer, n, &got, nullptr)) {
        qDebug() << LogAnonymousPipeClient << "Read error" << GetLastError();
        return false;
    }
    if (received)
        *received = got;
    return true;
}
