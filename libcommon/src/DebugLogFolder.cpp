// The folder of the log file. Apart from the rest of the log on purpose: it asks shell32 for the
// common application-data folder, and a static library links an object file only into modules
// that use it. The hook library, loaded into every hooked process, reads only the debug flags
// (InitDebugFlags) and so does not make those processes load shell32.
#include <libcommon/DebugLog.h>

#include "DebugLogSetUp.h"

#include <cstring>
#include <cwchar>
#include <shlobj.h>

bool AppendBackslash(wchar_t* path, size_t capacity)
{
    if (!path || capacity == 0)
        return false;
    size_t length = 0;
    while (length < capacity && path[length] != L'\0')
        ++length;
    if (length == 0 || length == capacity)
        return false;
    // The backslash goes before a closing quote, which moves one place right.
    size_t at = path[length - 1] == L'"' ? length - 1 : length;
    if (at > 0 && path[at - 1] == L'\\')
        return true;
    if (length + 1 >= capacity)
        return false;
    if (at < length)
        path[at + 1] = L'"';
    path[at] = L'\\';
    path[length + 1] = L'\0';
    return true;
}

bool GetSpecialFolder(int csidl, wchar_t* path)
{
    IMalloc* shellMalloc = nullptr;
    if (FAILED(SHGetMalloc(&shellMalloc)))
        return false;
    bool found = false;
    LPITEMIDLIST pidl = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl))) {
        found = SHGetPathFromIDListW(pidl, path) && AppendBackslash(path, kLogPathChars);
        shellMalloc->Free(pidl);
    }
    shellMalloc->Release();
    return found;
}

bool MakeLogFolder(const wchar_t* logFolder, const wchar_t* defaultFolder, wchar_t* folder)
{
    folder[0] = L'\0';
    // Each piece is joined with AppendBackslash, so exactly one backslash separates them even
    // when the special folder or the configured folder already ends in one.
    if (logFolder && logFolder[0]) {
        if (wcslen(logFolder) >= kLogPathChars)
            return false;
        wcscpy(folder, logFolder);
    } else {
        if (!GetSpecialFolder(CSIDL_COMMON_APPDATA, folder)) {
            folder[0] = L'\0';
            return false;
        }
        if (defaultFolder && defaultFolder[0]) {
            size_t used = wcslen(folder);
            if (used + wcslen(defaultFolder) >= kLogPathChars) {
                folder[0] = L'\0';
                return false;
            }
            wcscpy(folder + used, defaultFolder);
        }
    }
    if (!AppendBackslash(folder, kLogPathChars)) {
        folder[0] = L'\0';
        return false;
    }
    return true;
}

void InitDebugLog(const wchar_t* key, const wchar_t* moduleName, const wchar_t* defaultFolder)
{
    SetUpDebugLog(key, moduleName, defaultFolder, MakeLogFolder);
}
