/*
 * Stages an alternate shell into a session folder, starts it suspended inside a kill-on-close job
 * with an adjusted environment, and tracks which processes and windows belong to the session.
 * Start runs the whole pipeline: it splits and resolves the command line, checks that the program
 * sits directly in an allowed folder, calls Stage and PreferStandIn, then creates the process. The
 * shell's process id and session id are recorded before the shell resumes, so Register can accept
 * its windows at once. InSession asks the job about membership, or walks the toolhelp parent chain
 * when there is no job. KillRemaining undoes Start: it ends the processes, removes the registry
 * value this session created, and deletes the staged files and the folder. Only Register,
 * Unregister and Notify take a lock, m_windowsLock, which guards m_windows.
 */
#include "TestSession.h"

#include "../wtsapi32/SessionControl.h"
#include "ServerLog.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <map>

namespace testbed {

// Keeps everything up to and including the last backslash or slash, e.g. "C:\a\b.exe" gives
// "C:\a\". A bare name gives an empty string, so FolderOf(p).size() is where the file name starts.
std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Resolves the path against the current folder. When the call fails, or the result would not fit
// in 2 * MAX_PATH characters, the input is returned unchanged.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : path;
}

// True only for an existing entry that is not a directory; a missing path and a folder both give
// false.
bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Folds each character with towlower. It is used for the case-insensitive comparisons of file
// names, folders and environment names.
std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Appends a backslash unless the folder already ends in either kind of slash; an empty string
// stays empty.
std::wstring WithSlash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return folder;
}

// Splits "program arguments"; the program may be quoted.
void SplitCommandLine(const std::wstring& commandLine, std::wstring* program, std::wstring* arguments)
{
    // Only leading spaces and tabs are skipped; an all-blank line yields an empty program and
    // empty arguments.
    size_t pos = commandLine.find_first_not_of(L" \t");
    if (pos == std::wstring::npos) {
        program->clear();
        arguments->clear();
        return;
    }
    size_t end;
    // A quoted program runs to the next quote, or to the end of the line when no quote closes it.
    // end then points past the closing quote, e.g. "C:\x y\a.exe" -n gives the program C:\x
    // y\a.exe and the arguments -n.
    if (commandLine[pos] == L'"') {
        end = commandLine.find(L'"', pos + 1);
        *program = commandLine.substr(pos + 1, end == std::wstring::npos ? std::wstring::npos : end - pos - 1);
        end = end == std::wstring::npos ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find_first_of(L" \t", pos);
        if (end == std::wstring::npos)
            end = commandLine.size();
        *program = commandLine.substr(pos, end - pos);
    }
    // Blanks between the program and the arguments are dropped; trailing blanks stay in the
    // arguments.
    const size_t rest = commandLine.find_first_not_of(L" \t", end);
    *arguments = rest == std::wstring::npos ? std::wstring() : commandLine.substr(rest);
}

bool Place(const std::wstring& source, const std::wstring& target)
{
    // The old target is deleted first because CreateHardLinkW fails on an existing name. If the
    // delete fails, the call falls through to CopyFileW, which overwrites the target.
    DeleteFileW(target.c_str());
    // A hard link costs nothing; copying is the fallback where the file system refuses one.
    if (CreateHardLinkW(target.c_str(), source.c_str(), nullptr))
        return true;
    if (CopyFileW(source.c_str(), target.c_str(), FALSE))
        return true;
    ServerLog("staging: %s -> %s failed (%lu)", Narrow(source).c_str(), Narrow(target).c_str(), GetLastError());
    return false;
}

// Returns the creation time as one 64-bit FILETIME count, or 0 when it cannot be read. InSession
// compares these counts to reject reused parent ids.
ULONGLONG CreationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

TestSession::TestSession(SessionLayout layout) : m_layout(std::move(layout)) {}

TestSession::~TestSession() = default;

bool TestSession::Stage(const std::wstring& program, std::wstring* staged)
{
    const std::wstring dir = WithSlash(m_layout.sessionDir);
    // An existing folder is reused. CreateDirectoryW makes only the last level, so a missing
    // parent fails here.
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        ServerLog("staging: cannot make %s (%lu)", Narrow(dir).c_str(), GetLastError());
        return false;
    }
    // A target is recorded only after it was placed, so m_stagedFiles lists only the files
    // KillRemaining must delete.
    auto place = [&](const std::wstring& source, const std::wstring& name) {
        const std::wstring target = dir + name;
        if (!Place(source, target))
            return false;
        m_stagedFiles.push_back(target);
        return true;
    };

    // The shell keeps its own file name in the session folder, e.g. "C:\s\shell.exe" is staged as
    // "<session>\shell.exe".
    const std::wstring shellFolder = FolderOf(program);
    *staged = dir + program.substr(shellFolder.size());
    if (!place(program, program.substr(shellFolder.size())))
        return false;
    // The shell's own DLLs (hook library and the like) must sit beside it as they do when installed.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((shellFolder + L"*.dll").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && Lower(name) != L"wtsapi32.dll")
                place(shellFolder + name, name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // Extra names are staged only when they exist in the shell's folder; a missing one is skipped
    // without a log line.
    for (const std::wstring& name : m_layout.stageFiles) {
        if (FileExists(shellFolder + name))
            place(shellFolder + name, name);
    }
    // The error is set after the log line so that ServerLog's own calls cannot overwrite it; Start
    // returns this ERROR_MOD_NOT_FOUND.
    if (!FileExists(m_layout.wtsapiDll) || !place(m_layout.wtsapiDll, L"wtsapi32.dll")) {
        ServerLog("staging: the stand-in %s is missing", Narrow(m_layout.wtsapiDll).c_str());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    if (FileExists(m_layout.runonceExe))
        place(m_layout.runonceExe, L"runonce.exe");
    return true;
}

// Copies the server's environment, puts the session folder first on PATH and sets the pipe-prefix
// variable. It then packs the variables into the NAME=value\0...\0 block that CreateProcessW reads
// with CREATE_UNICODE_ENVIRONMENT.
std::vector<wchar_t> TestSession::Environment() const
{
    std::vector<std::pair<std::wstring, std::wstring>> variables;
    LPWCH block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        // Names start after the first character: "=C:=C:\dir" holds the per-drive folders.
        const size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos)
            continue;
        variables.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    if (block)
        FreeEnvironmentStringsW(block);

    // Names match without regard to case. An existing entry keeps its spelling and position, and a
    // new one is appended.
    auto set = [&](const std::wstring& name, const std::wstring& value) {
        for (auto& v : variables) {
            if (Lower(v.first) == Lower(name)) {
                v.second = value;
                return;
            }
        }
        variables.emplace_back(name, value);
    };
    auto get = [&](const std::wstring& name) {
        for (const auto& v : variables) {
            if (Lower(v.first) == Lower(name))
                return v.second;
        }
        return std::wstring();
    };
    // An empty or absent PATH becomes just the session folder, with no stray separator; otherwise
    // "C:\w" becomes "<session>;C:\w".
    const std::wstring path = get(L"PATH");
    set(L"PATH", path.empty() ? m_layout.sessionDir : m_layout.sessionDir + L";" + path);
    set(kPipePrefixVariable, m_layout.pipePrefix);

    std::vector<wchar_t> out;
    for (const auto& v : variables) {
        const std::wstring entry = v.first + L"=" + v.second;
        out.insert(out.end(), entry.begin(), entry.end());
        out.push_back(L'\0');
    }
    // This second NUL, after the last entry's own terminator, ends the block.
    out.push_back(L'\0');
    return out;
}

DWORD TestSession::Start(const std::wstring& alternateShell, const std::wstring& workingDirectory)
{
    std::wstring program, arguments;
    SplitCommandLine(alternateShell, &program, &arguments);
    // Without an allowed folder no program could pass the folder check, so the call fails at once.
    if (program.empty() || m_layout.allowedDirs.empty())
        return ERROR_INVALID_PARAMETER;
    // A program with no slash, backslash or drive colon is taken from the first allowed folder,
    // e.g. "shell.exe" becomes "<first allowed>\shell.exe".
    if (program.find_first_of(L"\\/:") == std::wstring::npos)
        program = WithSlash(m_layout.allowedDirs.front()) + program;
    program = FullPath(program);
    if (!FileExists(program)) {
        ServerLog("session: the alternate shell %s does not exist", Narrow(program).c_str());
        return ERROR_FILE_NOT_FOUND;
    }
    // The client names the program: only what the driver put in the allowed folders is started.
    bool allowed = false;
    // Both sides are resolved and lower-cased, and the program must sit directly in an allowed
    // folder; a file in a subfolder does not match.
    for (const std::wstring& dir : m_layout.allowedDirs) {
        const std::wstring folder = Lower(WithSlash(FullPath(dir)));
        if (Lower(FolderOf(program)) == folder)
            allowed = true;
    }
    if (!allowed) {
        ServerLog("session: the alternate shell %s is outside the allowed folders", Narrow(program).c_str());
        return ERROR_ACCESS_DENIED;
    }
    std::wstring workDir = workingDirectory.empty() ? m_layout.sessionDir : workingDirectory;
    const DWORD dirAttributes = GetFileAttributesW(workDir.c_str());
    // Only a directory named by the client is checked. The default session folder is made later,
    // by Stage.
    if (!workingDirectory.empty() &&
        (dirAttributes == INVALID_FILE_ATTRIBUTES || !(dirAttributes & FILE_ATTRIBUTE_DIRECTORY)))
        return ERROR_DIRECTORY;

    std::wstring staged;
    // Either failure returns its last error, or ERROR_GEN_FAILURE when that error is 0. The
    // registry entry is keyed by the staged file name.
    if (!Stage(program, &staged) || !PreferStandIn(staged.substr(FolderOf(staged).size()))) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_GEN_FAILURE;
    }

    // One job holds the session: what the shell starts is ended with it, also when the server
    // itself is killed (the job dies with its last handle).
    m_job.Reset(CreateJobObjectW(nullptr, nullptr));
    // When the job cannot be made the shell still starts; InSession and KillRemaining then walk
    // the toolhelp process tree instead.
    if (m_job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(m_job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }

    std::vector<wchar_t> environment = Environment();
    // The staged path is quoted so that a session folder with spaces stays one argument; the
    // client's arguments follow unchanged.
    std::wstring commandLine = L"\"" + staged + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    // CreateProcessW may write into the command line, so it gets a writable copy that ends in NUL.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // Detached: the session's processes (and the ones Wine starts for them) must not hold the
    // server's output, which the driver may be reading until it ends.
    // Wine now and then answers ERROR_INTERNAL_ERROR for a program copied a moment ago while the
    // machine is busy; a second attempt starts it.
    BOOL started = FALSE;
    // There are at most three tries, 250 ms apart. Only ERROR_INTERNAL_ERROR leads to another try;
    // any other failure stops at once.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(250);
        // The shell starts suspended so that it joins the job before any of its code runs; no
        // handles are inherited.
        started = CreateProcessW(staged.c_str(), mutableLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                                 environment.data(), workDir.c_str(), &startup, &info);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    if (!started) {
        const DWORD error = GetLastError();
        ServerLog("session: CreateProcess %s failed (%lu)", Narrow(commandLine).c_str(), error);
        return error;
    }
    // The job is dropped when the shell cannot join it, so membership and clean-up fall back to
    // the parent chain instead of an empty job.
    if (m_job && !AssignProcessToJobObject(m_job.Get(), info.hProcess)) {
        ServerLog("session: the shell is not in the job (%lu); descendants are found by toolhelp", GetLastError());
        m_job.Reset();
    }
    // Known before the shell runs: its first registration may arrive at once.
    m_shell.Reset(info.hProcess);
    m_shellId = info.dwProcessId;
    // When the lookup fails, session 0 goes out in notifications.
    if (!ProcessIdToSessionId(m_shellId, &m_sessionId))
        m_sessionId = 0;
    ResumeThread(info.hThread);
    // Only the thread handle is closed; m_shell keeps the process handle, which is signalled when
    // the shell ends.
    CloseHandle(info.hThread);
    ServerLog("session: started %s (pid %lu, session %lu) in %s", Narrow(commandLine).c_str(), m_shellId,
              m_sessionId, Narrow(workDir).c_str());
    return 0;
}

// Wine 8 takes a process's DLL load order from the Unix environment it inherits and from the
// registry, not from the Windows environment block CreateProcess hands over. The per-program
// registry entry makes the shell prefer a native wtsapi32 (the staged stand-in beside it); a
// program of that name elsewhere finds no native wtsapi32 beside it and keeps Wine's own.
bool TestSession::PreferStandIn(const std::wstring& programName)
{
    // The key uses only the file name, e.g. "shell.exe" gives
    // HKCU\Software\Wine\AppDefaults\shell.exe\DllOverrides.
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + programName + L"\\DllOverrides";
    HKEY handle = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  nullptr, &handle, nullptr);
    if (result == ERROR_SUCCESS) {
        wchar_t old[64];
        DWORD bytes = sizeof(old);
        // Whether a wtsapi32 value already existed decides ownership. Only a value this call
        // created is recorded for removal; an existing one is overwritten and left in place at the
        // end.
        const bool had = RegQueryValueExW(handle, L"wtsapi32", nullptr, nullptr, reinterpret_cast<BYTE*>(old),
                                          &bytes) == ERROR_SUCCESS;
        const wchar_t order[] = L"native,builtin";
        // sizeof(order) counts the terminating NUL, as REG_SZ data includes it.
        result = RegSetValueExW(handle, L"wtsapi32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof(order));
        RegCloseKey(handle);
        if (result == ERROR_SUCCESS && !had)
            m_overrideKey = key;
    }
    // A failed create and a failed set both land here. The registry status becomes the last error
    // so that Start returns it.
    if (result != ERROR_SUCCESS) {
        ServerLog("session: cannot set the wtsapi32 load order for %s (%ld)", Narrow(programName).c_str(), result);
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    return true;
}

bool TestSession::InSession(DWORD processId) const
{
    // The shell matches by its id alone, without opening it.
    if (processId == m_shellId)
        return true;
    // A process that cannot be opened counts as outside the session.
    Win32Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return false;
    // With a job, the job's answer alone decides membership.
    if (m_job) {
        BOOL inJob = FALSE;
        return IsProcessInJob(process.Get(), m_job.Get(), &inJob) && inJob;
    }
    // Without a job: a descendant of the shell, born after its parent (process ids are reused).
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    // A snapshot of each process's parent id, followed upward from processId toward the shell.
    std::map<DWORD, DWORD> parents;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    DWORD current = processId;
    ULONGLONG born = CreationTime(process.Get());
    // At most 64 generations are followed, which also ends a cycle of reused ids.
    for (int depth = 0; depth < 64; ++depth) {
        auto it = parents.find(current);
        // A missing entry or a parent id of 0 ends the chain outside the session.
        if (it == parents.end() || it->second == 0)
            return false;
        if (it->second == m_shellId)
            return true;
        current = it->second;
        Win32Handle parent(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, current));
        const ULONGLONG parentBorn = parent ? CreationTime(parent.Get()) : 0;
        // Each ancestor must be born no later than its child. A parent that cannot be opened, or
        // one created after the child, breaks the chain because its id was reused.
        if (!parent || parentBorn > born)
            return false;
        born = parentBorn;
    }
    return false;
}

bool TestSession::Register(HWND window)
{
    DWORD processId = 0;
    // A window is accepted only if it exists and its owner process belongs to the session. Notify
    // checks it again before posting.
    if (!IsWindow(window) || !GetWindowThreadProcessId(window, &processId) || !InSession(processId))
        return false;
    std::lock_guard<std::mutex> guard(m_windowsLock);
    m_windows.insert(window);
    return true;
}

void TestSession::Unregister(HWND window)
{
    std::lock_guard<std::mutex> guard(m_windowsLock);
    m_windows.erase(window);
}

void TestSession::Notify(WPARAM code)
{
    std::lock_guard<std::mutex> guard(m_windowsLock);
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        // Handles of destroyed windows are pruned while posting, so dead entries do not pile up.
        if (!IsWindow(*it)) {
            it = m_windows.erase(it);
            continue;
        }
        // The message is posted, not sent, so a hung window cannot stall the caller; lParam
        // carries the session id found by Start.
        PostMessageW(*it, WM_WTSSESSION_CHANGE, code, static_cast<LPARAM>(m_sessionId));
        ServerLog("session: WM_WTSSESSION_CHANGE %u posted to 0x%llx", static_cast<unsigned>(code),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(*it)));
        ++it;
    }
}

void TestSession::KillRemaining()
{
    if (m_job) {
        // One call ends every process in the job, each with exit code 1.
        TerminateJobObject(m_job.Get(), 1);
    } else if (m_shellId) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        std::vector<DWORD> ids;
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof(entry);
        // Ids are collected first and the snapshot is closed before InSession, which takes its own
        // snapshot for each id.
        for (BOOL more = snapshot != INVALID_HANDLE_VALUE && Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry))
            ids.push_back(entry.th32ProcessID);
        if (snapshot != INVALID_HANDLE_VALUE)
            CloseHandle(snapshot);
        for (DWORD id : ids) {
            // The server itself is skipped even if the parent walk counted it.
            if (id == GetCurrentProcessId() || !InSession(id))
                continue;
            Win32Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
            if (process)
                TerminateProcess(process.Get(), 1);
        }
    }
    // A shell that is still running is ended here, then waited for up to 5 s before the staged
    // files are deleted.
    if (m_shell) {
        if (WaitForSingleObject(m_shell.Get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(m_shell.Get(), 1);
        WaitForSingleObject(m_shell.Get(), 5000);
    }
    // Only the value this session created is removed; the key itself stays.
    if (!m_overrideKey.empty()) {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_overrideKey.c_str(), 0, KEY_SET_VALUE, &handle) == ERROR_SUCCESS) {
            RegDeleteValueW(handle, L"wtsapi32");
            RegCloseKey(handle);
        }
        m_overrideKey.clear();
    }
    // Failed deletions are ignored; RemoveDirectoryW below succeeds only once the folder is empty.
    for (const std::wstring& file : m_stagedFiles)
        DeleteFileW(file.c_str());
    m_stagedFiles.clear();
    RemoveDirectoryW(m_layout.sessionDir.c_str());
}

} // namespace testbed
