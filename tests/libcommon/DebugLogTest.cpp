// The logging back end against the real registry, file system and a real program, in a Wine
// prefix of the test's own (it writes HKLM).

#include <libcommon/DebugLog.h>
#include <libcommon/Mutex.h>

#include <OutputProcess.h>

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const wchar_t kTestKey[] = L"SOFTWARE\\Quillmoor\\VEK-Tests\\debugging";
const wchar_t kTestModule[] = L"VekTest";
const wchar_t kTestDefaultFolder[] = L"Quillmoor\\VEK-Tests\\logs";

void DeleteKey(const wchar_t* key)
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
}

void SetValue(const wchar_t* key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
{
    HKEY hkey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &hkey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(hkey, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(hkey);
}

bool IsDir(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring CommonAppData()
{
    wchar_t path[MAX_PATH];
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path)));
    std::wstring s(path);
    if (!s.empty() && s.back() != L'\\')
        s += L'\\';
    return s;
}

// A fresh folder below the temporary folder (no trailing backslash).
std::wstring NewTempFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"vekdebuglog-" + name + L"-" + std::to_wstring(GetTickCount());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

void RemoveFolder(const std::wstring& folder)
{
    for (const std::wstring& f : FilesIn(folder))
        DeleteFileW((folder + L"\\" + f).c_str());
    RemoveDirectoryW(folder.c_str());
}

std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end()); // test paths are ASCII
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::ifstream in(Narrow(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of a text-mode file: every line must end in "\r\n".
std::vector<std::string> Lines(const std::string& content, bool* bareNewline)
{
    std::vector<std::string> lines;
    *bareNewline = false;
    size_t start = 0;
    for (size_t nl; (nl = content.find('\n', start)) != std::string::npos; start = nl + 1) {
        if (nl == start || content[nl - 1] != '\r') {
            *bareNewline = true;
            lines.push_back(content.substr(start, nl - start));
        } else {
            lines.push_back(content.substr(start, nl - 1 - start));
        }
    }
    if (start < content.size())
        lines.push_back(content.substr(start));
    return lines;
}

uint64_t MsOfDay(const SYSTEMTIME& t)
{
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

// Debugger output captured through the back end's seam, with a tick count the test sets.
std::vector<std::string> g_output;
uint32_t g_tick = 0;

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDebugLogForTests();
        DeleteKey(kTestKey);
        g_output.clear();
        g_tick = 0;
        static const DebugLogHooks hooks = {[]() -> uint32_t { return g_tick; },
                                            [](const char* text) { g_output.push_back(text); }};
        SetDebugLogHooks(&hooks);
    }
    void TearDown() override
    {
        ResetDebugLogForTests();
        SetDebugLogHooks(nullptr);
        DeleteKey(kTestKey);
    }
};

const std::string kSeparator = std::string(82, '=') + "\n\n";

// The decision table of the debugging key.
TEST_F(DebugLogTest, DebuggingKeyDecisionTable)
{
    enum Folder { kNone, kExisting, kExistingWithBackslash, kMissing, kEmpty };
    struct Case {
        const wchar_t* mode;    // null: no value
        const wchar_t* modules; // null: no value
        Folder folder;
        bool moduleName;
        bool logOn, fileLogOn;
        uint32_t flags;
    };
    const Case cases[] = {
        {L"on", L"0x1F", kNone, true, true, false, 31},
        {L"on", L"1f", kNone, true, true, false, 31},
        {L"on", L"0X1f", kNone, true, true, false, 31},
        {L"on", L"80000000", kNone, true, true, false, 0x80000000u},
        {L"on", L"0xFFFFFFFF", kNone, true, true, false, 0xFFFFFFFFu},
        {L"on", L"100000000", kNone, true, true, false, 0},   // more than 32 bits
        {L"on", L"zz", kNone, true, true, false, 0},          // not a number
        {L"on", nullptr, kNone, true, true, false, 0},
        {L"On", L"1f", kNone, true, false, false, 0},         // case-sensitive
        {L"ON", L"1f", kNone, true, false, false, 0},
        {L"off", L"1f", kNone, true, false, false, 0},
        {nullptr, L"1f", kNone, true, false, false, 0},       // flags stay 0 without a mode
        {L"file", L"1f", kExisting, true, true, true, 31},
        {L"file", L"1f", kExistingWithBackslash, true, true, true, 31},
        {L"file", L"2", kMissing, true, true, false, 2},      // debugger output, folder not made
        {L"file", nullptr, kEmpty, true, true, true, 0},      // empty: the default folder
        {L"file", nullptr, kNone, true, true, true, 0},       // absent: the default folder
        {L"on", L"0x1F", kNone, false, false, false, 31},     // no module name: "modules" only
        {nullptr, L"1f", kNone, false, false, false, 31},
        {L"file", L"4", kExisting, false, false, false, 4},
    };

    const std::wstring defaultFolder = CommonAppData() + kTestDefaultFolder;
    CreateDirectoryW((CommonAppData() + L"Quillmoor").c_str(), nullptr);
    CreateDirectoryW((CommonAppData() + L"Quillmoor\\VEK-Tests").c_str(), nullptr);
    CreateDirectoryW(defaultFolder.c_str(), nullptr);
    ASSERT_TRUE(IsDir(defaultFolder));

    // The rows without a module name go through InitDebugFlags (the hook library's set-up) too.
    std::vector<std::pair<int, bool>> runs; // row, through InitDebugFlags
    for (int row = 0; row < static_cast<int>(sizeof cases / sizeof cases[0]); ++row) {
        runs.emplace_back(row, false);
        if (!cases[row].moduleName)
            runs.emplace_back(row, true);
    }
    for (const auto& [row, flagsOnly] : runs) {
        const Case& c = cases[row];
        SCOPED_TRACE("row " + std::to_string(row) + (flagsOnly ? " (InitDebugFlags)" : ""));
        ResetDebugLogForTests();
        DeleteKey(kTestKey);
        SetValue(kTestKey, L"unrelated", L"x"); // the key exists in every row
        if (c.mode)
            SetValue(kTestKey, L"mode", c.mode);
        if (c.modules)
            SetValue(kTestKey, L"modules", c.modules);
        std::wstring existing = NewTempFolder(L"table");
        std::wstring missing = existing + L"-missing";
        std::wstring expectedFolder;
        switch (c.folder) {
        case kNone: expectedFolder = defaultFolder; break;
        case kEmpty: SetValue(kTestKey, L"logfolder", L""); expectedFolder = defaultFolder; break;
        case kExisting: SetValue(kTestKey, L"logfolder", existing); expectedFolder = existing; break;
        case kExistingWithBackslash:
            SetValue(kTestKey, L"logfolder", existing + L"\\");
            expectedFolder = existing;
            break;
        case kMissing: SetValue(kTestKey, L"logfolder", missing); break;
        }

        if (flagsOnly)
            InitDebugFlags(kTestKey);
        else
            InitDebugLog(kTestKey, c.moduleName ? kTestModule : nullptr, kTestDefaultFolder);
        EXPECT_EQ(IsLogOn(), c.logOn);
        EXPECT_EQ(IsFileLogOn(), c.fileLogOn);
        EXPECT_EQ(GetDebugFlags(), c.flags);
        EXPECT_FALSE(IsDir(missing)) << "the log folder must never be created";
        ResetDebugLogForTests(); // closes the file so that it can be removed

        std::vector<std::wstring> files = expectedFolder.empty() ? std::vector<std::wstring>() : FilesIn(expectedFolder);
        if (c.fileLogOn) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].rfind(std::wstring(kTestModule) + L"_", 0), 0u) << Narrow(files[0]);
            DeleteFileW((expectedFolder + L"\\" + files[0]).c_str());
        } else {
            EXPECT_TRUE(files.empty());
        }
        RemoveFolder(existing);
    }
    RemoveFolder(defaultFolder);
}

// Values of another type, or longer than 520 bytes, count as absent.
TEST_F(DebugLogTest, ValuesOfOtherTypesOrTooLongAreAbsent)
{
    SetValue(kTestKey, L"mode", L"on", REG_EXPAND_SZ);
    SetValue(kTestKey, L"modules", L"1f");
    InitDebugLog(kTestKey, kTestModule, kTestDefaultFolder);
    EXPECT_FALSE(IsLogOn());

    ResetDebugLogForTests();
    SetValue(kTestKey, L"mode", L"on");
    SetValue(kTestKey, L"modules", std::wstring(259, L'0') + L"1"); // 520 bytes and the NUL
    InitDebugLog(kTestKey, kTestModule, kTestDefaultFolder);
    EXPECT_TRUE(IsLogOn());
    EXPECT_EQ(GetDebugFlags(), 0u);

    wchar_t* value = ReadDebugValue(kTestKey, L"mode");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, L"on");
    delete[] value;
    EXPECT_EQ(ReadDebugValue(kTestKey, L"absent"), nullptr);
    EXPECT_EQ(ReadDebugValue(L"SOFTWARE\\Quillmoor\\VEK-Tests\\nokey", L"mode"), nullptr);
}

TEST_F(DebugLogTest, SeparatorBeforeDebuggerLinesMoreThan500msApart)
{
    SetValue(kTestKey, L"mode", L"on");
    InitDebugLog(kTestKey, kTestModule, kTestDefaultFolder);
    ASSERT_TRUE(IsLogOn());
    ASSERT_FALSE(IsFileLogOn());

    struct Step {
        uint32_t tick;
        bool separator;
    };
    // The first line comes more than 500 ms after tick 0; exactly 500 is not more; the unsigned
    // difference survives the tick count's wrap.
    const Step steps[] = {{1000, true}, {1400, false}, {1900, false}, {2401, true},
                          {0xFFFFFF00u, true}, {0x000000F0u, false}, {0x00000400u, true}};
    for (const Step& s : steps) {
        g_output.clear();
        g_tick = s.tick;
        VEK_LOG("line at %u\n", s.tick);
        std::vector<std::string> expected;
        if (s.separator)
            expected.push_back(kSeparator);
        expected.push_back("line at " + std::to_string(s.tick) + "\n");
        EXPECT_EQ(g_output, expected) << "tick " << s.tick;
    }
}

TEST_F(DebugLogTest, NothingIsFormattedOrWrittenWhenOff)
{
    SetValue(kTestKey, L"mode", L"nothing");
    InitDebugLog(kTestKey, kTestModule, kTestDefaultFolder);
    EXPECT_EQ(FormatLogText("%d", 1), nullptr);
    g_tick = 5000;
    WriteLog(__FILE__, __LINE__, nullptr);
    char* text = new char[4];
    strcpy(text, "x\n");
    WriteLog(__FILE__, __LINE__, text); // freed, not written
    EXPECT_TRUE(g_output.empty());
}

TEST_F(DebugLogTest, FormatLogTextGrowsPastTheFirstBuffer)
{
    SetValue(kTestKey, L"mode", L"on");
    InitDebugLog(kTestKey, kTestModule, kTestDefaultFolder);
    std::string big(50000, 'b');
    char* text = FormatLogText("<%s>", big.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "<" + big + ">");
    delete[] text;
}

// A Mutex is a lock of this process (never shared with another one, so not a kernel object):
// recursive for its holder, and its waits write nothing to the log, held or contended.
TEST_F(DebugLogTest, MutexWaitsWriteNothing)
{
    SetValue(kTestKey, L"mode", L"on");
    InitDebugLog(kTestKey, kTestModule, kTestDefaultFolder);
    Mutex mutex;
    g_output.clear();
    mutex.Lock();
    mutex.Lock(); // recursive
    bool taken = false;
    std::thread other([&] {
        mutex.Lock(); // waits until both locks below are undone
        taken = true;
        mutex.Unlock();
    });
    mutex.Unlock();
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(g_output.empty());
}

TEST(AppendBackslash, Table)
{
    struct Case {
        std::wstring in;
        bool ok;
        std::wstring out;
    };
    const std::wstring long258(258, L'a'), long259(259, L'a');
    const Case cases[] = {
        {L"C:\\logs", true, L"C:\\logs\\"},
        {L"C:\\logs\\", true, L"C:\\logs\\"},
        {L"\"C:\\logs\"", true, L"\"C:\\logs\\\""},     // before the closing quote
        {L"\"C:\\logs\\\"", true, L"\"C:\\logs\\\""},   // already there, before the quote
        {L"", false, L""},
        {long258, true, long258 + L"\\"},
        {long259, false, long259},                      // no room
        {long258 + L"\\", true, long258 + L"\\"},       // 259 characters, already ends in '\'
        {std::wstring(257, L'a') + L"\"", true, std::wstring(257, L'a') + L"\\\""},
    };
    for (const Case& c : cases) {
        wchar_t path[260];
        wcscpy(path, c.in.c_str());
        EXPECT_EQ(AppendBackslash(path, 260), c.ok) << Narrow(c.in);
        EXPECT_EQ(std::wstring(path), c.out) << Narrow(c.in);
    }
    // No NUL within the 260 characters.
    wchar_t full[261];
    wmemset(full, L'a', 260);
    full[260] = L'\0';
    EXPECT_FALSE(AppendBackslash(full, 260));
    EXPECT_EQ(full[259], L'a');
}

TEST(MakeLogFolder, ExactlyOneBackslashBetweenPieces)
{
    const std::wstring appData = CommonAppData();
    struct Case {
        const wchar_t* logFolder;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"D:\\logs", L"D:\\logs\\"},
        {L"D:\\logs\\", L"D:\\logs\\"},
        {L"", appData + L"Quillmoor\\VEK-RemoteApp\\logs\\"},
        {nullptr, appData + L"Quillmoor\\VEK-RemoteApp\\logs\\"},
    };
    for (const Case& c : cases) {
        wchar_t folder[260];
        EXPECT_TRUE(MakeLogFolder(c.logFolder, kDefaultLogFolder, folder));
        EXPECT_EQ(std::wstring(folder), c.expected);
        EXPECT_EQ(std::wstring(folder).find(L"\\\\"), std::wstring::npos) << Narrow(folder);
    }
    wchar_t special[260];
    ASSERT_TRUE(GetSpecialFolder(CSIDL_COMMON_APPDATA, special));
    EXPECT_EQ(std::wstring(special), appData);
}

TEST(SystemErrorText, KnownAndUnknownCodes)
{
    EXPECT_FALSE(SystemErrorText(ERROR_FILE_NOT_FOUND).IsEmpty());
    EXPECT_FALSE(SystemErrorText(ERROR_ACCESS_DENIED).IsEmpty());
    EXPECT_TRUE(SystemErrorText(0x2FFFFFFFu).IsEmpty());
}

// ---- The session shell's key, read by a real program started in this prefix. ----

struct RunResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

RunResult RunWriter()
{
    RunResult result;
    const std::wstring exe = OutputProcess::Beside(L"libcommon_debuglog_writer.exe");
    OutputProcess writer;
    if (!writer.Start(exe, std::wstring())) {
        ADD_FAILURE() << "cannot start " << Narrow(exe) << ": " << GetLastError();
        return result;
    }
    result.exitCode = writer.Wait(30000);
    if (result.exitCode == 0xFFFFFFFF)
        ADD_FAILURE() << "writer program did not end";
    result.output = writer.Output();
    return result;
}

// Checks the one log file of the writer program: its name and every line's stamp.
void CheckWriterLog(const std::wstring& folder, const SYSTEMTIME& before, const SYSTEMTIME& after)
{
    std::vector<std::wstring> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u) << "exactly one log file per run";
    std::string name = Narrow(files[0]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(VekShell_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})_(\d{3})\.log)")))
        << name;
    SYSTEMTIME started = {};
    started.wYear = static_cast<WORD>(std::stoi(m[1]));
    started.wMonth = static_cast<WORD>(std::stoi(m[2]));
    started.wDay = static_cast<WORD>(std::stoi(m[3]));
    started.wHour = static_cast<WORD>(std::stoi(m[4]));
    started.wMinute = static_cast<WORD>(std::stoi(m[5]));
    started.wSecond = static_cast<WORD>(std::stoi(m[6]));
    started.wMilliseconds = static_cast<WORD>(std::stoi(m[7]));
    FILETIME fb, fs, fa;
    ASSERT_TRUE(SystemTimeToFileTime(&before, &fb));
    ASSERT_TRUE(SystemTimeToFileTime(&started, &fs)) << name;
    ASSERT_TRUE(SystemTimeToFileTime(&after, &fa));
    // UTC start time of the program: between the test's readings of the UTC clock.
    EXPECT_LE(CompareFileTime(&fb, &fs), 0) << name;
    EXPECT_LE(CompareFileTime(&fs, &fa), 0) << name;

    bool bareNewline = false;
    std::vector<std::string> lines = Lines(ReadWholeFile(folder + L"\\" + files[0]), &bareNewline);
    EXPECT_FALSE(bareNewline) << "the file is written in text mode";
    const std::string stamp = R"((\d{2}):(\d{2}):(\d{2})\.(\d{3}) )";
    ASSERT_EQ(lines.size(), 3u + 400u);
    EXPECT_EQ(lines[0].substr(13), "first line 1");
    // A text without newline runs into the next line's stamp.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "no newline " + stamp + "after"))) << lines[1];
    EXPECT_EQ(lines[2].substr(13), "long " + std::string(40000, 'w') + " end");
    int perThread[4] = {};
    const bool sameDay = before.wDay == after.wDay;
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_search(line, m, std::regex("^" + stamp))) << line.substr(0, 80);
        SYSTEMTIME t = {};
        t.wHour = static_cast<WORD>(std::stoi(m[1]));
        t.wMinute = static_cast<WORD>(std::stoi(m[2]));
        t.wSecond = static_cast<WORD>(std::stoi(m[3]));
        t.wMilliseconds = static_cast<WORD>(std::stoi(m[4]));
        if (sameDay) {
            EXPECT_GE(MsOfDay(t), MsOfDay(before)) << line.substr(0, 80);
            EXPECT_LE(MsOfDay(t), MsOfDay(after)) << line.substr(0, 80);
        }
        int thread = -1, index = -1;
        if (sscanf(line.c_str() + 13, "thread %d line %d", &thread, &index) == 2) {
            // Lines of several threads never interleave within a line.
            EXPECT_EQ(line.substr(13), "thread " + std::to_string(thread) + " line " + std::to_string(index));
            ASSERT_TRUE(thread >= 0 && thread < 4);
            EXPECT_EQ(index, perThread[thread]++);
        }
    }
    for (int count : perThread)
        EXPECT_EQ(count, 100);
}

TEST(DebugLogProgram, ShellKeyWithLogFolder)
{
    DeleteKey(kShellDebugKey);
    std::wstring folder = NewTempFolder(L"program");
    SetValue(kShellDebugKey, L"mode", L"file");
    SetValue(kShellDebugKey, L"logfolder", folder); // no trailing backslash
    SetValue(kShellDebugKey, L"modules", L"0x80000001");
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    RunResult run = RunWriter();
    GetSystemTime(&after);
    EXPECT_EQ(run.exitCode, 3u) << "log on, file log on";
    EXPECT_EQ(run.output, "flags=0x80000001\r\n");
    CheckWriterLog(folder, before, after);
    RemoveFolder(folder);
    DeleteKey(kShellDebugKey);
}

TEST(DebugLogProgram, ShellKeyWithDefaultFolder)
{
    DeleteKey(kShellDebugKey);
    const std::wstring appData = CommonAppData();
    const std::wstring folder = appData + kDefaultLogFolder;
    CreateDirectoryW((appData + L"Quillmoor").c_str(), nullptr);
    CreateDirectoryW((appData + L"Quillmoor\\VEK-RemoteApp").c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(IsDir(folder));
    for (const std::wstring& f : FilesIn(folder))
        DeleteFileW((folder + L"\\" + f).c_str());
    SetValue(kShellDebugKey, L"mode", L"file");
    SYSTEMTIME before, after;
    GetSystemTime(&before);
    RunResult run = RunWriter();
    GetSystemTime(&after);
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(run.output, "flags=0x00000000\r\n");
    CheckWriterLog(folder, before, after);
    RemoveFolder(folder);
    DeleteKey(kShellDebugKey);
}

TEST(DebugLogProgram, MissingFolderOrNoKey)
{
    DeleteKey(kShellDebugKey);
    RunResult run = RunWriter();
    EXPECT_EQ(run.exitCode, 0u) << "no key: logging off";
    EXPECT_EQ(run.output, "flags=0x00000000\r\n");

    std::wstring missing = NewTempFolder(L"gone");
    RemoveDirectoryW(missing.c_str());
    SetValue(kShellDebugKey, L"mode", L"file");
    SetValue(kShellDebugKey, L"logfolder", missing);
    SetValue(kShellDebugKey, L"modules", L"1f");
    run = RunWriter();
    EXPECT_EQ(run.exitCode, 1u) << "log on, lines to the debugger";
    EXPECT_EQ(run.output, "flags=0x0000001f\r\n");
    EXPECT_FALSE(IsDir(missing)) << "the log folder must never be created";
    DeleteKey(kShellDebugKey);
}

} // namespace
