#pragma once
// The records of the launch-request ring: vekclient asks its plug-in (in the same process) to start
// remote programs by writing the path of an .rdp file into a SharedMemory ring (SharedMemory.h)
// opened with one word before the counters; the plug-in reads one record at a time and sends the
// file's program to the session.
//
// Record encoding, the one both ends use: the path in Latin-1 (ISO 8859-1: one byte per character,
// the byte being the character's code point), then one zero byte; the record's size is the path's
// length plus that terminator. The reader must decode exactly this: taking the bytes in the ANSI
// code page instead would turn every character above 0x7F into another one on systems whose code
// page is not 1252. A character outside Latin-1 cannot travel; the writer puts "?" in its place (a
// surrogate pair counts as one character), which makes the path unopenable rather than another
// file's path, and the reader then logs the file as not found.
//
// No windows.h: the decoder handles bytes another part of the process wrote and is kept buildable
// off Windows. wchar_t holds UTF-16 units on Windows.

#include <cstddef>
#include <cstdint>
#include <string>

// Words before the ring's counters.
constexpr uint32_t kLaunchRequestRingIndex = 1;
// The writer's record buffer, terminator included; a longer path is refused, never cut.
constexpr size_t kLaunchRequestMaxBytes = 2048;

// The record for path (UTF-16). False, and record emptied, for an empty path or one whose record
// would exceed kLaunchRequestMaxBytes. *replaced (when given) tells whether a character had to be
// replaced by "?".
inline bool EncodeLaunchRequest(const std::wstring& path, std::string* record, bool* replaced = nullptr)
{
    record->clear();
    bool lossy = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const uint32_t unit = static_cast<uint32_t>(path[i]) & 0xFFFFu;
        if (unit == 0)
            break;
        if (unit <= 0xFF) {
            record->push_back(static_cast<char>(unit));
            continue;
        }
        lossy = true;
        record->push_back('?');
        // The low half of a pair is the same character.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < path.size()) {
            const uint32_t next = static_cast<uint32_t>(path[i + 1]) & 0xFFFFu;
            if (next >= 0xDC00 && next <= 0xDFFF)
                ++i;
        }
    }
    if (replaced)
        *replaced = lossy;
    if (record->empty() || record->size() + 1 > kLaunchRequestMaxBytes) {
        record->clear();
        return false;
    }
    record->push_back('\0');
    return true;
}

// The path of a record of size bytes. False for a record without its terminator within size
// bytes, and for an empty path.
inline bool DecodeLaunchRequest(const uint8_t* record, size_t size, std::wstring* path)
{
    path->clear();
    if (!record)
        return false;
    size_t length = 0;
    while (length < size && record[length] != 0)
        ++length;
    if (length == size || length == 0)
        return false;
    path->reserve(length);
    for (size_t i = 0; i < length; ++i)
        path->push_back(static_cast<wchar_t>(record[i]));
    return true;
}
