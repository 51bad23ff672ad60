#pragma once
// The common set-up of InitDebugLog and InitDebugFlags (internal to the library).

// MakeLogFolder's shape (DebugLog.h).
using LogFolderMaker = bool (*)(const wchar_t* logFolder, const wchar_t* defaultFolder, wchar_t* folder);

// Reads the debugging key and sets the process-wide log state (first call in the process only).
// makeLogFolder finds the folder of the log file; it may be null only when moduleName is null,
// which never reads a folder. Passed in rather than called, so that the log-folder code (and
// shell32, which it uses) is linked only into modules that call InitDebugLog.
void SetUpDebugLog(const wchar_t* key, const wchar_t* moduleName, const wchar_t* defaultFolder,
                   LogFolderMaker makeLogFolder);
