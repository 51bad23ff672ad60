/*
 * Reads a growing text file in steps: each Poll reopens it, seeks to where the previous poll
 * stopped, reads to the end, and hands the complete lines from a carried-over tail to the
 * callback.
 */
#include "CommandFile.h"

#include <windows.h>

namespace testbed {

void CommandFile::Poll(const std::function<void(const std::string&)>& onLine)
{
    if (m_path.empty())
        return;
    // Shared for writing and deleting: the test keeps appending while the program reads.
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER at;
    // If the seek fails, text stays empty, so the offset stays put and the next poll retries from
    // the same place.
    at.QuadPart = static_cast<LONGLONG>(m_offset);
    std::string text;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            text.append(buffer, got);
    }
    CloseHandle(file);
    m_offset += text.size();
    m_tail += text;
    size_t newline;
    while ((newline = m_tail.find('\n')) != std::string::npos) {
        std::string line = m_tail.substr(0, newline);
        m_tail.erase(0, newline + 1);
        // For "go \r\nwa" the callback gets "go"; "wa" stays in the tail until its newline
        // arrives.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            onLine(line);
    }
}

}  // namespace testbed
