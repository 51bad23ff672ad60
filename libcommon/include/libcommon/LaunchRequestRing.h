#pragma once
// The records of the launch-request ring: vekclient asks its plug-in (in the same process) to start
// remote programs by writing the path of an .rdp file into a SharedMemory ring (SharedMemory.h)
// opened with one word before the counters; the plug-in reads one record at a time and sends the
// file's program to the session.
//
// Record encoding, the one both ends use. Every path must reach the reader unchanged, whatever the
// code pages of the machine: a user folder in Cyrillic or CJK has to launch as surely as an ASCII
// one. Two forms, told apart by the first bytes:
//   - Latin-1 (ISO 8859-1: one byte per character, the byte being the character's code point),
//     then one zero byte. The writer uses it when every character of the path is below 0x100, so
//     such records stay exactly what they always were, and readers of the older form still read
//     them.
//   - Otherwise the byte-order mark EF BB BF, the path in UTF-8, then one zero byte. UTF-16 units
//     that are not part of a pair (Windows file names may hold them) are written as the three-byte
//     form of their code point, so every UTF-16 path makes the trip and comes back unit for unit.
// A path that begins with the mark's three characters as Latin-1 ("ï»¿", a legal file name) is
// written in UTF-8 too, so no Latin-1 record begins with the mark and the mark names the form
// without doubt.
// The reader decodes to UTF-16 and opens the file with the wide-character functions; taking the
// bytes in the ANSI code page would name another file on systems whose code page is not 1252.
//
// No windows.h: the decoder handles bytes another part of the process wrote and is kept buildable
// off Windows. wchar_t holds UTF-16 units on Windows.

#include <cstddef>
#include <cstdint>
#include <string>

// Words before the ring's counters.
constexpr uint32_t kLaunchRequestRingIndex = 1;
// The writer's record buffer, mark and terminator included; a longer record is refused, never cut.
constexpr size_t kLaunchRequestMaxBytes = 2048;
// The mark of a UTF-8 record.
constexpr unsigned char kLaunchRequestUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

namespace launchrequest_detail {

inline void AppendUtf8(uint32_t cp, std::string* out)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The UTF-8 body of bytes [begin, end) to UTF-16 units; false for anything that is not the
// shortest form of a code point up to 0x10FFFF (a lone surrogate's three-byte form is accepted,
// since the writer produces it).
inline bool DecodeUtf8(const uint8_t* p, const uint8_t* end, std::wstring* path)
{
    while (p < end) {
        const uint8_t b = *p;
        uint32_t cp = 0;
        size_t extra = 0;
        uint32_t minimum = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F; extra = 1; minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F; extra = 2; minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07; extra = 3; minimum = 0x10000;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < extra + 1)
            return false;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF)
            return false;
        p += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            path->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            path->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            path->push_back(static_cast<wchar_t>(cp));
        }
    }
    return true;
}

} // namespace launchrequest_detail

// The record for path (UTF-16 units, up to its first zero unit). False, and record emptied, for
// an empty path or one whose record would exceed kLaunchRequestMaxBytes. *utf8 (when given) tells
// which form was written.
inline bool EncodeLaunchRequest(const std::wstring& path, std::string* record, bool* utf8 = nullptr)
{
    record->clear();
    size_t length = 0;
    bool latin1 = true;
    while (length < path.size() && path[length] != 0) {
        if ((static_cast<uint32_t>(path[length]) & 0xFFFFu) > 0xFF)
            latin1 = false;
        ++length;
    }
    if (latin1 && length >= 3 && path[0] == kLaunchRequestUtf8Mark[0] && path[1] == kLaunchRequestUtf8Mark[1] &&
        path[2] == kLaunchRequestUtf8Mark[2])
        latin1 = false;
    if (utf8)
        *utf8 = !latin1;
    if (length == 0)
        return false;
    if (latin1) {
        for (size_t i = 0; i < length; ++i)
            record->push_back(static_cast<char>(static_cast<uint32_t>(path[i]) & 0xFF));
    } else {
        record->append(reinterpret_cast<const char*>(kLaunchRequestUtf8Mark), 3);
        for (size_t i = 0; i < length; ++i) {
            uint32_t unit = static_cast<uint32_t>(path[i]) & 0xFFFFu;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
                const uint32_t next = static_cast<uint32_t>(path[i + 1]) & 0xFFFFu;
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                    ++i;
                }
            }
            launchrequest_detail::AppendUtf8(unit, record);
        }
    }
    if (record->size() + 1 > kLaunchRequestMaxBytes) {
        record->clear();
        return false;
    }
    record->push_back('\0');
    return true;
}

// The path of a record of size bytes. False for a record without its terminator within size
// bytes, for an empty path, and for a UTF-8 record whose body is not valid UTF-8.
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
    if (length >= 3 && record[0] == kLaunchRequestUtf8Mark[0] && record[1] == kLaunchRequestUtf8Mark[1] &&
        record[2] == kLaunchRequestUtf8Mark[2]) {
        if (length == 3 || !launchrequest_detail::DecodeUtf8(record + 3, record + length, path)) {
            path->clear();
            return false;
        }
        return true;
    }
    path->reserve(length);
    for (size_t i = 0; i < length; ++i)
        path->push_back(static_cast<wchar_t>(record[i]));
    return true;
}
