// Stand-in runonce.exe for the testbed session (Wine has none). The session shell runs
// "runonce.exe /AlternateShellStartup" once and holds program launches back until it ends; this
// program lets a test see that it ran, with what, and control how long it takes.
//
//   time it takes: VEK_RUNONCE_SLEEP_MS (milliseconds) from the environment, else the number in
//                  the file "runonce.sleep" beside this program, else 0
//   marker:        the file named by VEK_RUNONCE_MARKER, else "runonce.ran" beside this program;
//                  one line "started <pid> <arguments>" on start, one line "finished <pid>" just
//                  before the exit (lines are appended: every run leaves its two lines)
// Exit code 0.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

DWORD SleepMs()
{
    std::wstring text = Variable(L"VEK_RUNONCE_SLEEP_MS");
    if (text.empty()) {
        FILE* file = _wfopen((OwnFolder() + L"runonce.sleep").c_str(), L"r");
        if (!file)
            return 0;
        unsigned long ms = 0;
        const int got = fscanf(file, "%lu", &ms);
        fclose(file);
        return got == 1 ? ms : 0;
    }
    return wcstoul(text.c_str(), nullptr, 10);
}

// Appends one line; each run opens, writes and closes, so two runs never interleave within a line.
void Mark(const std::wstring& marker, const std::string& line)
{
    HANDLE file = CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// The arguments: the command line after the program name.
std::string Arguments()
{
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        p = wcschr(p + 1, L'"');
        p = p ? p + 1 : L"";
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    std::string narrow;
    for (; *p; ++p)
        narrow += *p < 128 ? static_cast<char>(*p) : '?';
    return narrow;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    std::wstring marker = Variable(L"VEK_RUNONCE_MARKER");
    if (marker.empty())
        marker = OwnFolder() + L"runonce.ran";
    const std::string pid = std::to_string(GetCurrentProcessId());
    Mark(marker, "started " + pid + " " + Arguments() + "\r\n");
    Sleep(SleepMs());
    Mark(marker, "finished " + pid + "\r\n");
    return 0;
}
