/*
 * Appends time-stamped lines to the file OpenServerLog opened, or to stderr while none is open.
 * One mutex keeps the lines of different threads from interleaving, and each line is flushed as
 * soon as it is written.
 */
#include "ServerLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace testbed {

namespace {
std::mutex g_logLock;
FILE* g_logFile = nullptr;
const ULONGLONG g_start = GetTickCount64();
} // namespace

void OpenServerLog(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_logFile)
        fclose(g_logFile);
    // A failed open leaves the handle null, so the lines that follow go to stderr.
    g_logFile = _wfopen(path.c_str(), L"a");
}

void ServerLog(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_logLock);
    FILE* out = g_logFile ? g_logFile : stderr;
    fprintf(out, "%8.3f [%lu] %s\n", (GetTickCount64() - g_start) / 1000.0, GetCurrentThreadId(), text);
    fflush(out);
}

} // namespace testbed
