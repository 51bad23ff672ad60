// A program the shell's tests start:
//   cwd <file>       writes its current directory (UTF-16) to the file, then exits
//   sleep <ms>       sleeps, then exits
//   watch <exe> <file>  waits for a process of that program file name to appear and to end, then
//                    writes "exit <code>" to the file (a console program without windows, so
//                    that a log-off of the session leaves it running)
// Built under several names: the kill test tells processes apart by their module paths.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && wcscmp(argv[1], L"cwd") == 0) {
        wchar_t directory[MAX_PATH] = {};
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 2;
        DWORD written = 0;
        WriteFile(file, directory, length * sizeof(wchar_t), &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    if (argc >= 3 && wcscmp(argv[1], L"sleep") == 0) {
        Sleep(static_cast<DWORD>(wcstoul(argv[2], nullptr, 10)));
        return 0;
    }
    if (argc >= 4 && wcscmp(argv[1], L"watch") == 0) {
        DWORD processId = 0;
        for (int tries = 0; tries < 6000 && !processId; ++tries) {
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            PROCESSENTRY32W entry = {};
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
                if (_wcsicmp(entry.szExeFile, argv[2]) == 0)
                    processId = entry.th32ProcessID;
            }
            CloseHandle(snapshot);
            if (!processId)
                Sleep(20);
        }
        HANDLE process = processId ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)
                                   : nullptr;
        char text[64] = "not found";
        if (process) {
            DWORD code = 0;
            if (WaitForSingleObject(process, 300000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code))
                snprintf(text, sizeof text, "exit %lu", static_cast<unsigned long>(code));
            else
                snprintf(text, sizeof text, "still running");
            CloseHandle(process);
        }
        HANDLE file = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    return 1;
}
