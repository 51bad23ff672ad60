// Starts the program named by the rest of its command line, waits for it and writes the exit code
// Windows gave it to the file named by VEK_EXIT_CODE_FILE, then ends with the same code.
//
// Wine's server kills (SIGKILL) a process whose Unix side has not ended half a second after its
// Windows side did; on a loaded machine a program that returned 0 can end that way, and whoever
// started it under Wine sees a signal where the exit code should be. The file holds the code
// itself, written before this program ends (which may meet the same fate).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after this program's own name, as Wine built it from the arguments.
std::wstring RestOfCommandLine()
{
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p)
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

bool WriteCode(const wchar_t* path, DWORD code)
{
    // Written beside the file and moved over it: a reader never sees half a number.
    const std::wstring temporary = std::wstring(path) + L".part";
    FILE* f = _wfopen(temporary.c_str(), L"wb");
    if (!f)
        return false;
    const bool written = fprintf(f, "%lu\n", static_cast<unsigned long>(code)) > 0;
    if (fclose(f) != 0 || !written)
        return false;
    return MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

} // namespace

int wmain()
{
    wchar_t codeFile[MAX_PATH * 2] = L"";
    const DWORD length = GetEnvironmentVariableW(L"VEK_EXIT_CODE_FILE", codeFile, MAX_PATH * 2);
    std::wstring command = RestOfCommandLine();
    if (length == 0 || length >= MAX_PATH * 2 || command.empty()) {
        fwprintf(stderr, L"usage: VEK_EXIT_CODE_FILE=<file> VekExitCodeWitness <program> [arguments]\n");
        return 120;
    }
    // The program's own children must not write over this one's code.
    SetEnvironmentVariableW(L"VEK_EXIT_CODE_FILE", nullptr);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        fwprintf(stderr, L"VekExitCodeWitness: cannot start %ls (error %lu)\n", command.c_str(), GetLastError());
        return 121;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (!WriteCode(codeFile, code)) {
        fwprintf(stderr, L"VekExitCodeWitness: cannot write %ls (error %lu)\n", codeFile, GetLastError());
        return 122;
    }
    return static_cast<int>(code);
}
