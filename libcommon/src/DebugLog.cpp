/*
 * Sets up the process's debug log from registry values and writes its lines. SetUpDebugLog reads
 * modules, mode and logfolder under HKEY_LOCAL_MACHINE once, until ResetDebugLogForTests clears
 * it. Mode "on" sends lines to the debugger, and mode "file" sends them to a time-stamped file
 * when the folder exists; any other mode leaves logging off. FormatLogText builds each line in a
 * heap buffer and hands it to WriteLog, which owns it and either appends it to the file under a
 * mutex or passes it to DebugOutput. The clock and the debugger calls go through pointers that
 * SetDebugLogHooks can replace.
 */
#include <libcommon/DebugLog.h>
#include <libcommon/DebugLogWanted.h>

#include "DebugLogSetUp.h"

#include <libcommon/Mutex.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Written by InitDebugLog before the program starts other threads, read without locking after.
bool g_logOn = false;
// Set only by a "file" mode whose folder was usable; StartFileLog clears it again when no file
// opens.
bool g_fileLogOn = false;
uint32_t g_debugFlags = 0;
FILE* g_logFile = nullptr;
// Made together with the file, so WriteLog never locks a null mutex while g_logFile is set.
Mutex* g_logMutex = nullptr;
// Tick of the last debugger line; a gap of more than 500 ms puts a separator before the next one.
std::atomic<uint32_t> g_lastDebugOutput{0};
// Set by the first SetUpDebugLog; later calls return at once.
std::atomic<bool> g_initialised{false};

uint32_t RealTickCount()
{
    return GetTickCount();
}

void RealOutputDebugString(const char* text)
{
    OutputDebugStringA(text);
}

void RealOutputDebugStringW(const wchar_t* text)
{
    OutputDebugStringW(text);
}

// Replaced by SetDebugLogHooks. A null hook falls back to the real call.
uint32_t (*g_tickCount)() = RealTickCount;
void (*g_outputDebugString)(const char*) = RealOutputDebugString;
void (*g_outputDebugStringW)(const wchar_t*) = RealOutputDebugStringW;

// Largest registry value read, in bytes: 260 wide characters.
constexpr DWORD kMaxValueBytes = 520;
// First buffer size tried. FormatLogText doubles it until the line fits.
constexpr size_t kFirstFormatBuffer = 16384;

// "modules" as unsigned hexadecimal with an optional "0x": all 32 bits count (0x80000000 and up
// must not be clipped as a signed parse would). Digits stop at the first other character;
// no digit, or more than 32 bits, is not a number and gives 0.
uint32_t ParseModules(const wchar_t* text)
{
    // Examples: "0x80000001" gives 0x80000001, "1g" stops at g and gives 1, and "zz" gives 0.
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        text += 2;
    uint64_t value = 0;
    bool digits = false;
    for (; *text; ++text) {
        wchar_t c = *text;
        unsigned digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            break;
        value = value * 16 + digit;
        // Checked after every digit. For example, "100000000" reaches 0x100000000 on its ninth
        // digit and gives 0.
        if (value > 0xFFFFFFFFull)
            return 0;
        digits = true;
    }
    return digits ? static_cast<uint32_t>(value) : 0;
}

bool IsDirectory(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Returns a new[] buffer that the caller must delete[]. It is null when the key or value is
// missing, when the value is not REG_SZ, or when it is over 520 bytes, because the query then
// fails.
wchar_t* ReadDebugValue(const wchar_t* key, const wchar_t* valueName)
{
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return nullptr;
    // One character more than the 520 bytes read, so a value stored without NUL still ends.
    wchar_t* value = new wchar_t[kMaxValueBytes / sizeof(wchar_t) + 1];
    DWORD type = 0;
    DWORD bytes = kMaxValueBytes;
    LONG rc = RegQueryValueExW(hkey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(hkey);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        delete[] value;
        return nullptr;
    }
    // Ends the text after the stored bytes, at most at index 260, the extra slot; a stored NUL
    // ends it earlier.
    value[bytes / sizeof(wchar_t)] = L'\0';
    return value;
}

void SetUpDebugLog(const wchar_t* key, const wchar_t* moduleName, const wchar_t* defaultFolder,
                   LogFolderMaker makeLogFolder)
{
    // DLL entry points call this for every reason; only the first call sets the log up.
    bool expected = false;
    // Atomic, so when threads race only one sets up. A losing thread may return before the winner
    // has finished.
    if (!g_initialised.compare_exchange_strong(expected, true))
        return;

    wchar_t* modules = ReadDebugValue(key, L"modules");
    // Without a module name (InitDebugFlags) only the flags are read, and logging stays off.
    wchar_t* mode = moduleName ? ReadDebugValue(key, L"mode") : nullptr;
    wchar_t* logFolder = moduleName ? ReadDebugValue(key, L"logfolder") : nullptr;
    wchar_t prefix[kLogPathChars] = L"";
    bool havePrefix = false;

    g_logOn = false;
    g_fileLogOn = false;
    g_debugFlags = 0;
    if (!moduleName) {
        if (modules)
            g_debugFlags = ParseModules(modules);
    } else if (mode && wcscmp(mode, L"on") == 0) {
        // Mode "on": lines go to the debugger.
        g_logOn = true;
        if (modules)
            g_debugFlags = ParseModules(modules);
    } else if (mode && wcscmp(mode, L"file") == 0) {
        // Logging is on even when no file can be used; the lines then go to the debugger.
        g_logOn = true;
        wchar_t folder[kLogPathChars];
        // The folder is never created: a missing folder sends the lines to the debugger.
        if (makeLogFolder && makeLogFolder(logFolder, defaultFolder, folder) && IsDirectory(folder)
            && wcslen(folder) + wcslen(moduleName) < kLogPathChars) {
            // The length check above keeps the folder plus the module name at most kLogPathChars -
            // 1 characters, leaving room for the NUL.
            wcscpy(prefix, folder);
            wcscat(prefix, moduleName);
            havePrefix = true;
            g_fileLogOn = true;
        }
        if (modules)
            g_debugFlags = ParseModules(modules);
    }
    delete[] modules;
    delete[] mode;
    delete[] logFolder;

    // In mode "on" StartFileLog returns at once, since g_fileLogOn is false.
    if (g_logOn)
        StartFileLog(havePrefix ? prefix : nullptr);
}

void InitDebugFlags(const wchar_t* key)
{
    SetUpDebugLog(key, nullptr, nullptr, nullptr);
}

void StartFileLog(const wchar_t* prefix)
{
    if (!g_fileLogOn)
        return;
    // Opens at most one file. A failure with no file open clears file mode, so WriteLog falls back
    // to the debugger.
    if (prefix && !g_logFile && OpenLogFile(prefix)) {
        if (!g_logMutex)
            g_logMutex = new Mutex;
    } else if (!g_logFile) {
        g_fileLogOn = false;
    }
}

bool OpenLogFile(const wchar_t* prefix)
{
    if (!prefix)
        return false;
    char ansiPrefix[kLogPathChars];
    // Converted to the ANSI code page; a prefix that does not fit gives 0 and no file.
    int converted = WideCharToMultiByte(CP_ACP, 0, prefix, -1, ansiPrefix, sizeof ansiPrefix, nullptr, nullptr);
    if (converted <= 0)
        return false;
    SYSTEMTIME now;
    GetSystemTime(&now);
    char name[kLogPathChars];
    // The name is the prefix, then the UTC date, the time to the millisecond, and ".log".
    int written = snprintf(name, sizeof name, "%s_%04u%02u%02u_%02u%02u%02u_%03u.log", ansiPrefix,
                           now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                           now.wMilliseconds);
    // A name cut at the limit would be another file than the one asked for: fail instead.
    if (written < 0 || static_cast<size_t>(written) >= sizeof name)
        return false;
    // Text mode: each "\n" becomes CR LF, and an existing file is truncated.
    FILE* file = fopen(name, "wt");
    if (!file)
        return false;
    g_logFile = file;
    return true;
}

// Returns a new[] buffer for WriteLog or DebugOutput, which free it. It is null when logging is
// off, on a format error, or when memory runs out.
char* FormatLogText(const char* fmt, ...)
{
    if (!g_logOn || !fmt)
        return nullptr;
    size_t size = kFirstFormatBuffer;
    for (;;) {
        char* text = new (std::nothrow) char[size];
        if (!text)
            return nullptr; // the line is lost rather than the process
        va_list args;
        va_start(args, fmt);
        // The return value is the full length without the NUL, so a result equal to size is one
        // byte short. For example, a 20000-character line fails at 16384 and fits at 32768.
        int needed = vsnprintf(text, size, fmt, args);
        va_end(args);
        if (needed < 0) {
            delete[] text;
            return nullptr;
        }
        if (static_cast<size_t>(needed) < size)
            return text;
        delete[] text;
        // Stops before the doubling could overflow size_t.
        if (size > (static_cast<size_t>(-1) >> 2))
            return nullptr;
        size *= 2;
    }
}

// Takes ownership of text and frees it on every path, here or in DebugOutput.
void WriteLog(const char* sourceFile, int /*line*/, char* text)
{
    if (!g_logOn || !text) {
        delete[] text;
        return;
    }
    if (!g_fileLogOn || !g_logFile) {
        DebugOutput(sourceFile, text);
        return;
    }
    {
        // The lock keeps each line's time stamp and text together when threads write at once. Each
        // line is flushed at once, so the file stays current if the process ends abruptly.
        MutexLock lock(*g_logMutex);
        SYSTEMTIME now;
        GetSystemTime(&now);
        // A failed write or flush loses this line and nothing else.
        fprintf(g_logFile, "%02u:%02u:%02u.%03u ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
        fputs(text, g_logFile);
        fflush(g_logFile);
    }
    delete[] text;
}

void DebugOutput(const char* /*sourceFile*/, char* text)
{
    if (!g_logOn || !text) {
        delete[] text;
        return;
    }
    uint32_t now = g_tickCount();
    // The unsigned subtraction works across the tick counter's wrap: 5 - 0xFFFFFFFB is 10. The
    // separator is a row of 82 '=' followed by a blank line.
    if (now - g_lastDebugOutput.load() > 500) {
        char separator[82 + 3];
        memset(separator, '=', 82);
        separator[82] = '\n';
        separator[83] = '\n';
        separator[84] = '\0';
        g_outputDebugString(separator);
    }
    // Stored for every line, so the gap counts from the last line, not from the last separator.
    g_lastDebugOutput.store(now);
    g_outputDebugString(text);
    delete[] text;
}

void DebugOutputLine(const wchar_t* text)
{
    // Wide text goes straight to the debugger, never to the file and without a separator; the
    // caller keeps ownership.
    if (g_logOn && text)
        g_outputDebugStringW(text);
}

// Accepts any arguments and does nothing.
void DebugPrint(uint32_t /*bits*/, const char* /*fmt*/, ...) {}

// Returns the system text for an error code, or an empty String when the system has none. The
// buffer that FormatMessage allocates is copied, then freed with LocalFree.
String SystemErrorText(uint32_t code)
{
    char* message = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                      | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<char*>(&message), 0, nullptr);
    if (!length || !message)
        return String();
    String text(message);
    LocalFree(message);
    return text;
}

bool IsLogOn()
{
    return g_logOn;
}

bool IsFileLogOn()
{
    // File mode counts only while logging is on.
    return g_logOn && g_fileLogOn;
}

uint32_t GetDebugFlags()
{
    return g_debugFlags;
}

void SetDebugLogHooks(const DebugLogHooks* hooks)
{
    // A null hooks pointer, or a null member, restores that real call.
    g_tickCount = hooks && hooks->tickCount ? hooks->tickCount : RealTickCount;
    g_outputDebugString = hooks && hooks->outputDebugString ? hooks->outputDebugString : RealOutputDebugString;
    g_outputDebugStringW = hooks && hooks->outputDebugStringW ? hooks->outputDebugStringW : RealOutputDebugStringW;
}

// Closes the file and clears every setting and the set-up flag, so the next SetUpDebugLog runs
// again; the hooks are kept.
void ResetDebugLogForTests()
{
    if (g_logFile)
        fclose(g_logFile);
    g_logFile = nullptr;
    delete g_logMutex;
    g_logMutex = nullptr;
    g_logOn = false;
    g_fileLogOn = false;
    g_debugFlags = 0;
    g_lastDebugOutput.store(0);
    g_initialised.store(false);
}

bool DebugLogWanted()
{
    // True when lines would go anywhere, to the debugger or to the file.
    return g_logOn || (g_fileLogOn && g_logFile);
}
