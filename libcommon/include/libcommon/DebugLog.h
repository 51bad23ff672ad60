#pragma once
// The programs' logging back end: one time-stamped log file per run, the debugger output, or
// nothing, as chosen by the program's HKLM "debugging" key, read once at start-up.
//
// Idiom: VEK_LOG("Dropped sent packet since connection not active\n");
// With logging off a call costs one flag test and formats nothing.

#include <cstddef>
#include <cstdint>
#include <windows.h>

#include <libcommon/String.h>

// Debugging keys (under HKEY_LOCAL_MACHINE) and module names (log file name prefixes).
constexpr const wchar_t kShellDebugKey[] = L"SOFTWARE\\Quillmoor\\VEK-RemoteApp\\Shell\\debugging";
constexpr const wchar_t kShellModuleName[] = L"VekShell";
constexpr const wchar_t kSeamlessDebugKey[] = L"SOFTWARE\\Quillmoor\\VEK-RemoteApp\\debugging";
constexpr const wchar_t kSeamlessModuleName[] = L"VEKClient";
constexpr const wchar_t kDwhDebugKey[] = L"SOFTWARE\\Quillmoor\\VEK-RemoteApp\\Dwh\\debugging";
constexpr const wchar_t kDwhModuleName[] = L"VekDwh";
constexpr const wchar_t kClientDebugKey[] = L"SOFTWARE\\Quillmoor\\VEK-TSC\\debugging";
constexpr const wchar_t kClientModuleName[] = L"VEKRDC";
// The hook library reads only "modules" of kShellDebugKey (InitDebugFlags): logging stays off.
// Every program passes this default folder (below the common application-data folder).
constexpr const wchar_t kDefaultLogFolder[] = L"Quillmoor\\VEK-RemoteApp\\logs";

constexpr size_t kLogPathChars = 260; // MAX_PATH: limit of the log folder and the file name

// Reads the key and sets the process-wide state, then starts file logging when asked for.
// Only the first call in a process has an effect: DLL entry points call it on every reason, and a
// second call must neither open a second file nor replace the lock other threads are using.
// moduleName null: only "modules" is read, as InitDebugFlags does.
void InitDebugLog(const wchar_t* key, const wchar_t* moduleName, const wchar_t* defaultFolder);
// InitDebugLog with no module name: only the debug flag word ("modules") is read, logging stays
// off. For the hook library: it leaves out the log-folder code, which would make every hooked
// process load shell32.
void InitDebugFlags(const wchar_t* key);

// A new copy (delete[]) of the REG_SZ value under HKLM\key, or null when the key or the value is
// missing, of another type or longer than 520 bytes.
wchar_t* ReadDebugValue(const wchar_t* key, const wchar_t* valueName);

// prefix: folder (ending in a backslash) and module name, or null. Opens the log file when file
// logging is on; when it cannot be opened, lines go to the debugger output instead.
void StartFileLog(const wchar_t* prefix);
// Opens "<prefix>_YYYYMMDD_HHMMSS_mmm.log" (UTC start time) for writing in text mode.
bool OpenLogFile(const wchar_t* prefix);

// A new text (delete[], or hand it to WriteLog), or null when logging is off.
char* FormatLogText(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;
// Writes one line ("HH:MM:SS.mmm " and the text, unchanged, to the file; the text alone to the
// debugger output) and frees the text. sourceFile and line are accepted and not written.
void WriteLog(const char* sourceFile, int line, char* text);
// The debugger path of WriteLog; frees the text. A separator line precedes a text that comes more
// than 500 ms after the previous one.
void DebugOutput(const char* sourceFile, char* text);
// A complete line straight to the debugger output: no time stamp, no separator line. The client's
// Qt message handler writes its lines this way when logging goes to the debugger.
void DebugOutputLine(const wchar_t* text);
// The trace call of the session shell and the plug-in; it produces no output.
void DebugPrint(uint32_t bits, const char* fmt, ...);

// The system's message text for an error code, empty when the system has none.
String SystemErrorText(uint32_t code);

// path: kLogPathChars characters. True when found; the path then ends in a backslash.
bool GetSpecialFolder(int csidl, wchar_t* path);
// Makes path end in exactly one backslash, placed before a closing '"' if there is one.
// False for an empty path, a path without NUL within capacity, or no room for the backslash.
bool AppendBackslash(wchar_t* path, size_t capacity = kLogPathChars);
// The folder of the log file: logFolder plus a backslash when logFolder is given and not empty,
// else the common application-data folder, defaultFolder and a backslash; "" when neither is
// found. folder: kLogPathChars characters. False when the folder does not fit or is not known.
bool MakeLogFolder(const wchar_t* logFolder, const wchar_t* defaultFolder, wchar_t* folder);

bool IsLogOn();
bool IsFileLogOn(); // log on and file log on
uint32_t GetDebugFlags(); // the debug flag word from "modules"

// Test seam: replaces the tick source and the debugger sink (null members keep the real ones;
// null hooks restore both). Set only by tests.
struct DebugLogHooks {
    uint32_t (*tickCount)();
    void (*outputDebugString)(const char* text);
    void (*outputDebugStringW)(const wchar_t* text); // the sink of DebugOutputLine
};
void SetDebugLogHooks(const DebugLogHooks* hooks);
// Test seam: closes the log file and forgets the state so that InitDebugLog takes effect again.
void ResetDebugLogForTests();

#define VEK_LOG(...) WriteLog(__FILE__, __LINE__, FormatLogText(__VA_ARGS__))
