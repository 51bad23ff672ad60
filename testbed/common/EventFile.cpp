/*
 * Appends stamped lines to one file under a mutex and flushes each, so that a reader in another
 * process sees it at once. Printf formats into a fixed buffer and goes through Write.
 */
#include "EventFile.h"

#include "TestbedText.h"

#include <cstdarg>

namespace testbed {

EventFile::~EventFile()
{
    if (m_file)
        fclose(m_file);
}

void EventFile::Open(const std::wstring& path, bool textMode)
{
    if (path.empty())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_file = _wfopen(path.c_str(), textMode ? L"a" : L"ab");
}

void EventFile::Write(const std::string& text, unsigned long long stamp)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_file)
        return;
    if (!stamp)
        stamp = m_stamp == Stamp::SystemTime ? PreciseStamp() : GetTickCount64() - m_start;
    fprintf(m_file, "%llu %s\n", stamp, text.c_str());
    fflush(m_file);
}

void EventFile::Printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Write(text);
}

}  // namespace testbed
