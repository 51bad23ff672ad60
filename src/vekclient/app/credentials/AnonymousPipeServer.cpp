/*
 * Starts a child program whose standard input, output and error are anonymous pipes, then sends
 * bytes to its input. start() builds both pipes so that only the child's ends are inheritable,
 * launches the program with those ends and drops its own copies of them. write() then goes to the
 * remaining input end, and close() releases whatever is still held. A failure at any step closes
 * every handle, so the object can be started again.
 */
#include "app/credentials/AnonymousPipeServer.h"

#include <QDir>
#include <vector>

#include "app/log/LogCategory.h"

namespace {

// This is the size of the buffer handed to CreateProcessW. A command line must be shorter than
// this so that a zero terminator always remains after it.
constexpr size_t kCommandLineChars = 32768;

} // namespace

bool AnonymousPipeServer::start(const QString& program, const QString& arguments)
{
    if (m_outRead || m_outWrite || m_inRead || m_inWrite) {
        qDebug() << LogAnonymousPipeServer << "Could not create pipes.. already present";
        return false;
    }
    SECURITY_ATTRIBUTES inheritable = {};
    inheritable.nLength = sizeof(inheritable);
    // Both pipes are created inheritable, and our own ends are then made non-inheritable. The
    // child therefore inherits only the read end of its input and the write end of its output.
    inheritable.bInheritHandle = TRUE;
    const char* failure = nullptr;
    if (!CreatePipe(m_outRead.receive(), m_outWrite.receive(), &inheritable, 0))
        failure = "CreatePipe/Out failed";
    else if (!SetHandleInformation(m_outRead.get(), HANDLE_FLAG_INHERIT, 0))
        failure = "SetHandleInformation/Out failed";
    else if (!CreatePipe(m_inRead.receive(), m_inWrite.receive(), &inheritable, 0))
        failure = "CreatePipe/In failed";
    else if (!SetHandleInformation(m_inWrite.get(), HANDLE_FLAG_INHERIT, 0))
        failure = "SetHandleInformation/In failed";
    if (failure) {
        qDebug() << LogAnonymousPipeServer << failure << GetLastError();
        qDebug() << LogAnonymousPipeServer << "Error creating pipes.. cleaning up";
        close();
        return false;
    }

    const QString path = QDir::toNativeSeparators(program);
    QString commandLine = QLatin1Char('"') + path + QLatin1Char('"');
    if (!arguments.isEmpty())
        commandLine += QLatin1Char(' ') + arguments;
    // A quote inside the path would end the quoted word early.
    if (path.isEmpty() || path.contains(QLatin1Char('"')) ||
        static_cast<size_t>(commandLine.size()) >= kCommandLineChars) {
        qDebug() << LogAnonymousPipeServer << "Could not create process: bad command line";
        close();
        return false;
    }
    // CreateProcessW may write into its command line, so it gets a writable zero-filled copy. The
    // length check above keeps the last element zero.
    std::vector<wchar_t> buffer(kCommandLineChars, L'\0');
    commandLine.toWCharArray(buffer.data());
    const std::wstring application = path.toStdWString();

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = m_inRead.get();
    startup.hStdOutput = m_outWrite.get();
    startup.hStdError = m_outWrite.get();
    PROCESS_INFORMATION process = {};
    // Inheriting handles (TRUE) is what passes the pipe ends named in startup to the child.
    if (!CreateProcessW(application.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        qDebug() << LogAnonymousPipeServer << "Could not create process" << GetLastError();
        close();
        return false;
    }
    // The process and thread are never waited on, so their handles are closed at once.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The child has its own copies of its ends now. Ours would keep the pipes open: the child
    // would never see the end of its input, and our writes would not fail when it is gone.
    m_inRead.reset();
    m_outWrite.reset();
    return true;
}

bool AnonymousPipeServer::write(const void* bytes, DWORD n)
{
    DWORD written = 0;
    // A short write counts as a failure, as does a write after close or after a failed start.
    if (!m_inWrite || !WriteFile(m_inWrite.get(), bytes, n, &written, nullptr) || written != n) {
        qDebug() << LogAnonymousPipeServer << "Write error" << GetLastError();
        return false;
    }
    return true;
}

void AnonymousPipeServer::close()
{
    m_outRead.reset();
    m_outWrite.reset();
    m_inWrite.reset();
    m_inRead.reset();
}
