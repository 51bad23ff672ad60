#pragma once
// The conversation between the stand-in wtsapi32.dll (inside the session's processes) and the
// stand-in terminal server VekTestServer.exe, which owns the session.
//
// The server puts kPipePrefixVariable into the alternate shell's environment (every program the
// shell starts inherits it). Its value is the prefix of every pipe of the session, for example
// "\\.\pipe\vektb-1234-"; the control pipe is that prefix followed by kControlPipeSuffix.
//
// Control pipe: message mode, one request message and one reply message per connection, both
// plain ASCII text (no terminator):
//   "open <channel>"      -> "ok <pipe name>"   the pipe that carries the channel while a client is
//                                               connected; "error <code>" otherwise (the Win32
//                                               code the stand-in's WTSVirtualChannelOpen sets)
//   "logoff"              -> "ok"               WTSLogoffSession: the server ends the session
//   "register <hwnd>"     -> "ok"               WTSRegisterSessionNotification: the server posts
//                                               WM_WTSSESSION_CHANGE to the window
//   "unregister <hwnd>"   -> "ok"
//   "state"               -> "ok active" | "ok disconnected"
// Window handles travel as unsigned decimal numbers. Any other request: "error 87".
//
// A channel pipe is message mode: each message the server writes is one chunk the client sent
// (at most 1600 bytes); each message the session writes is one whole packet, which the server
// cuts into chunks for the client.

#include <windows.h>

#include <string>

namespace testbed {

constexpr const wchar_t kPipePrefixVariable[] = L"VEK_TESTBED_PIPE";
constexpr const wchar_t kControlPipeSuffix[] = L"control";
constexpr DWORD kControlMessageMax = 1024;

// One request on the control pipe; the reply text, or false when the server cannot be reached
// (the error is then in GetLastError). Waits up to timeoutMs for a free pipe instance.
inline bool ControlRequest(const std::wstring& controlPipe, const std::string& request, std::string* reply,
                           DWORD timeoutMs = 5000)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        pipe = CreateFileW(controlPipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        const ULONGLONG now = GetTickCount64();
        // Busy: the server is answering someone else; not found: it is between two instances.
        if ((error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) || now >= deadline) {
            SetLastError(error);
            return false;
        }
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(controlPipe.c_str(), static_cast<DWORD>(deadline - now));
        else
            Sleep(10);
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    bool ok = SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != FALSE;
    DWORD bytes = 0;
    ok = ok && WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &bytes, nullptr) &&
         bytes == request.size();
    char buffer[kControlMessageMax];
    ok = ok && ReadFile(pipe, buffer, sizeof(buffer), &bytes, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(pipe);
    if (!ok) {
        SetLastError(error);
        return false;
    }
    reply->assign(buffer, bytes);
    return true;
}

// The control pipe's name from the environment; empty outside a testbed session.
inline std::wstring ControlPipeName()
{
    wchar_t prefix[256];
    const DWORD n = GetEnvironmentVariableW(kPipePrefixVariable, prefix, 256);
    if (n == 0 || n >= 256)
        return std::wstring();
    return std::wstring(prefix) + kControlPipeSuffix;
}

} // namespace testbed
