// Stand-in wtsapi32.dll for the testbed session (x64, test infrastructure only).
//
// Wine's own wtsapi32 has no virtual channels (WTSVirtualChannelOpen returns NULL), cannot log a
// session off and never sends session notifications. This DLL gives the session's programs the
// real signatures (MinGW's wtsapi32.h) and reaches the stand-in terminal server VekTestServer.exe
// through its control pipe (SessionControl.h):
//   - WTSVirtualChannelOpen asks the server for the pipe that carries the channel and connects to
//     it overlapped, in message read mode; WTSVirtualChannelQuery(WTSVirtualFileHandle) hands out
//     that pipe handle in a LocalAlloc block, as the real function does.
//   - WTSLogoffSession tells the server to end the session.
//   - WTSRegisterSessionNotification gives the server the window to post WM_WTSSESSION_CHANGE to.
//   - WTSEnumerateProcessesW lists the processes through toolhelp.
// How the session's programs load it: the server stages the alternate shell in a session folder
// together with this DLL and sets the load order "native,builtin" for wtsapi32 for the shell's
// program name in the registry, so the loader takes this file from the program's folder instead
// of Wine's built-in one (testbed/README.md).

#include "SessionControl.h"

#include <windows.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kChannelMagic = 0x42544B56; // "VKTB"
constexpr size_t kChannelNameMax = 7;       // CHANNEL_NAME_LEN without the terminator

struct StandInChannel {
    DWORD magic;
    HANDLE pipe;
};

StandInChannel* ChannelFromHandle(HANDLE handle)
{
    StandInChannel* channel = static_cast<StandInChannel*>(handle);
    if (!channel || channel->magic != kChannelMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return channel;
}

DWORD OwnSessionId()
{
    DWORD id = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &id))
        id = 0;
    return id;
}

// The stand-in serves only the session its process runs in, on the current server.
bool IsOwnSession(HANDLE server, DWORD sessionId)
{
    if (server != WTS_CURRENT_SERVER_HANDLE ||
        (sessionId != WTS_CURRENT_SESSION && sessionId != OwnSessionId())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Sends a request to the session's server. True with the text after "ok " (or "ok"); false with
// the server's error code or the pipe's error set.
bool Control(const std::string& request, std::string* answer)
{
    const std::wstring pipe = testbed::ControlPipeName();
    if (pipe.empty()) {
        // Not started by the stand-in server: behave like a machine without the service.
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return false;
    }
    std::string reply;
    if (!testbed::ControlRequest(pipe, request, &reply))
        return false;
    if (reply == "ok" || reply.compare(0, 3, "ok ") == 0) {
        if (answer)
            *answer = reply.size() > 3 ? reply.substr(3) : std::string();
        return true;
    }
    DWORD code = ERROR_GEN_FAILURE;
    if (reply.compare(0, 6, "error ") == 0)
        code = strtoul(reply.c_str() + 6, nullptr, 10);
    SetLastError(code ? code : ERROR_GEN_FAILURE);
    return false;
}

std::string WindowText(HWND window)
{
    return std::to_string(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
}

// One LocalAlloc block that WTSFreeMemory releases.
template <class T>
bool ReturnBlock(const void* data, DWORD bytes, T** buffer, DWORD* bytesReturned)
{
    void* block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes ? bytes : 1);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (bytes)
        memcpy(block, data, bytes);
    *buffer = static_cast<T*>(block);
    if (bytesReturned)
        *bytesReturned = bytes;
    return true;
}

bool ReturnText(const std::wstring& text, LPWSTR* buffer, DWORD* bytesReturned)
{
    return ReturnBlock(text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), buffer,
                       bytesReturned);
}

// Waits for an overlapped operation on the channel's pipe.
BOOL FinishIo(HANDLE pipe, OVERLAPPED* overlapped, BOOL started, DWORD timeoutMs, DWORD* bytes)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return FALSE;
    if (WaitForSingleObject(overlapped->hEvent, timeoutMs) == WAIT_TIMEOUT) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, overlapped, bytes, TRUE);
        *bytes = 0;
        return TRUE; // nothing arrived within the time-out
    }
    return GetOverlappedResult(pipe, overlapped, bytes, FALSE);
}

} // namespace

extern "C" {

HANDLE WINAPI WTSVirtualChannelOpen(HANDLE hServer, DWORD SessionId, LPSTR pVirtualName)
{
    if (!IsOwnSession(hServer, SessionId))
        return nullptr;
    if (!pVirtualName || !pVirtualName[0] || strnlen(pVirtualName, kChannelNameMax + 1) > kChannelNameMax) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string pipeName;
    if (!Control(std::string("open ") + pVirtualName, &pipeName))
        return nullptr;
    const std::wstring widePipe(pipeName.begin(), pipeName.end()); // the server names pipes in ASCII
    HANDLE pipe = CreateFileW(widePipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return nullptr;
    // The channel's readers count on whole messages: one client chunk per read.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(pipe);
        SetLastError(error);
        return nullptr;
    }
    StandInChannel* channel = new StandInChannel{kChannelMagic, pipe};
    return channel;
}

BOOL WINAPI WTSVirtualChannelClose(HANDLE hChannelHandle)
{
    StandInChannel* channel = ChannelFromHandle(hChannelHandle);
    if (!channel)
        return FALSE;
    channel->magic = 0;
    CloseHandle(channel->pipe);
    delete channel;
    return TRUE;
}

BOOL WINAPI WTSVirtualChannelQuery(HANDLE hChannelHandle, WTS_VIRTUAL_CLASS what, PVOID* ppBuffer,
                                   DWORD* pBytesReturned)
{
    StandInChannel* channel = ChannelFromHandle(hChannelHandle);
    if (!channel)
        return FALSE;
    if (what != WTSVirtualFileHandle || !ppBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handle stays the channel's: the caller must not close it (WTSVirtualChannelClose does).
    return ReturnBlock(&channel->pipe, sizeof(HANDLE), ppBuffer, pBytesReturned) ? TRUE : FALSE;
}

BOOL WINAPI WTSVirtualChannelRead(HANDLE hChannelHandle, ULONG TimeOut, PCHAR Buffer, ULONG BufferSize,
                                  PULONG pBytesRead)
{
    StandInChannel* channel = ChannelFromHandle(hChannelHandle);
    if (!channel)
        return FALSE;
    if (!Buffer || !pBytesRead) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    const BOOL started = ReadFile(channel->pipe, Buffer, BufferSize, nullptr, &overlapped);
    BOOL ok = FinishIo(channel->pipe, &overlapped, started, TimeOut, &bytes);
    const DWORD error = GetLastError();
    CloseHandle(overlapped.hEvent);
    *pBytesRead = bytes;
    SetLastError(error);
    return ok;
}

BOOL WINAPI WTSVirtualChannelWrite(HANDLE hChannelHandle, PCHAR Buffer, ULONG Length, PULONG pBytesWritten)
{
    StandInChannel* channel = ChannelFromHandle(hChannelHandle);
    if (!channel)
        return FALSE;
    if (!Buffer || !pBytesWritten) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    const BOOL started = WriteFile(channel->pipe, Buffer, Length, nullptr, &overlapped);
    BOOL ok = FinishIo(channel->pipe, &overlapped, started, INFINITE, &bytes);
    const DWORD error = GetLastError();
    CloseHandle(overlapped.hEvent);
    *pBytesWritten = bytes;
    SetLastError(error);
    return ok;
}

BOOL WINAPI WTSVirtualChannelPurgeInput(HANDLE hChannelHandle)
{
    return ChannelFromHandle(hChannelHandle) ? TRUE : FALSE;
}

BOOL WINAPI WTSVirtualChannelPurgeOutput(HANDLE hChannelHandle)
{
    return ChannelFromHandle(hChannelHandle) ? TRUE : FALSE;
}

VOID WINAPI WTSFreeMemory(PVOID pMemory)
{
    if (pMemory)
        LocalFree(pMemory);
}

BOOL WINAPI WTSLogoffSession(HANDLE hServer, DWORD SessionId, BOOL bWait)
{
    (void)bWait; // the server ends the caller's own session: waiting would only end in its death
    if (!IsOwnSession(hServer, SessionId))
        return FALSE;
    return Control("logoff", nullptr) ? TRUE : FALSE;
}

BOOL WINAPI WTSRegisterSessionNotification(HWND hWnd, DWORD dwFlags)
{
    if (!IsWindow(hWnd) || (dwFlags != NOTIFY_FOR_THIS_SESSION && dwFlags != NOTIFY_FOR_ALL_SESSIONS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Control("register " + WindowText(hWnd), nullptr) ? TRUE : FALSE;
}

BOOL WINAPI WTSUnRegisterSessionNotification(HWND hWnd)
{
    return Control("unregister " + WindowText(hWnd), nullptr) ? TRUE : FALSE;
}

BOOL WINAPI WTSRegisterSessionNotificationEx(HANDLE hServer, HWND hWnd, DWORD dwFlags)
{
    if (hServer != WTS_CURRENT_SERVER_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WTSRegisterSessionNotification(hWnd, dwFlags);
}

BOOL WINAPI WTSUnRegisterSessionNotificationEx(HANDLE hServer, HWND hWnd)
{
    if (hServer != WTS_CURRENT_SERVER_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WTSUnRegisterSessionNotification(hWnd);
}

BOOL WINAPI WTSEnumerateProcessesW(HANDLE hServer, DWORD Reserved, DWORD Version, PWTS_PROCESS_INFOW* ppProcessInfo,
                                   DWORD* pCount)
{
    if (hServer != WTS_CURRENT_SERVER_HANDLE || Reserved != 0 || Version != 1 || !ppProcessInfo || !pCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return FALSE;
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        entries.push_back(entry);
    CloseHandle(snapshot);

    // One block: the records, then their names (the caller frees it all with WTSFreeMemory).
    size_t bytes = entries.size() * sizeof(WTS_PROCESS_INFOW);
    for (const PROCESSENTRY32W& e : entries)
        bytes += (wcslen(e.szExeFile) + 1) * sizeof(wchar_t);
    BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes ? bytes : 1));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    WTS_PROCESS_INFOW* records = reinterpret_cast<WTS_PROCESS_INFOW*>(block);
    wchar_t* names = reinterpret_cast<wchar_t*>(block + entries.size() * sizeof(WTS_PROCESS_INFOW));
    for (size_t i = 0; i < entries.size(); ++i) {
        DWORD session = 0;
        if (!ProcessIdToSessionId(entries[i].th32ProcessID, &session))
            session = OwnSessionId();
        const size_t length = wcslen(entries[i].szExeFile) + 1;
        memcpy(names, entries[i].szExeFile, length * sizeof(wchar_t));
        records[i].SessionId = session;
        records[i].ProcessId = entries[i].th32ProcessID;
        records[i].pProcessName = names;
        records[i].pUserSid = nullptr;
        names += length;
    }
    *ppProcessInfo = records;
    *pCount = static_cast<DWORD>(entries.size());
    return TRUE;
}

BOOL WINAPI WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                        LPWSTR* ppBuffer, DWORD* pBytesReturned)
{
    if (!IsOwnSession(hServer, SessionId))
        return FALSE;
    if (!ppBuffer || !pBytesReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (WTSInfoClass) {
    case WTSSessionId: {
        const DWORD id = OwnSessionId();
        return ReturnBlock(&id, sizeof(id), ppBuffer, pBytesReturned);
    }
    case WTSConnectState: {
        std::string state;
        if (!Control("state", &state))
            return FALSE;
        const INT value = state == "active" ? WTSActive : WTSDisconnected;
        return ReturnBlock(&value, sizeof(value), ppBuffer, pBytesReturned);
    }
    case WTSClientProtocolType: {
        const USHORT rdp = 2;
        return ReturnBlock(&rdp, sizeof(rdp), ppBuffer, pBytesReturned);
    }
    case WTSWinStationName:
        return ReturnText(L"RDP-Tcp#0", ppBuffer, pBytesReturned);
    case WTSUserName: {
        wchar_t name[257];
        DWORD length = 257;
        if (!GetUserNameW(name, &length))
            return FALSE;
        return ReturnText(name, ppBuffer, pBytesReturned);
    }
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
}

} // extern "C"
