#pragma once
// The line files the testbed's programs append to and the tests read: one "<stamp> <text>" line an
// event, flushed at once so a test polling the file sees it, from any thread.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace testbed {

class EventFile {
public:
    enum class Stamp {
        SystemTime,         // PreciseStamp(): compared with other processes' stamps
        MillisecondsSinceStart, // since this object was made
    };

    explicit EventFile(Stamp stamp) : m_stamp(stamp) {}
    EventFile(const EventFile&) = delete;
    EventFile& operator=(const EventFile&) = delete;
    ~EventFile();

    // An empty path leaves the file closed and every write a no-op. Text mode writes CRLF lines.
    void Open(const std::wstring& path, bool textMode);
    // stamp 0: now, on this file's clock.
    void Write(const std::string& text, unsigned long long stamp = 0);
    void Printf(const char* format, ...);

private:
    const Stamp m_stamp;
    std::mutex m_lock;
    FILE* m_file = nullptr;
    const ULONGLONG m_start = GetTickCount64();
};

}  // namespace testbed
