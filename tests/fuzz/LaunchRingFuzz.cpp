// The records of the launch-request ring, both ways: a record the plug-in's reader accepts is
// the one the client's writer makes for that path, and a path the writer takes comes back from
// the reader as written (characters outside Latin-1 as "?").
//
// Input: byte 0 chooses the direction; the rest is a record (reader) or UTF-16LE units (writer).
#include "FuzzCheck.h"

#include <libcommon/LaunchRequestRing.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    if (data[0] & 1) {
        std::wstring path;
        if (!DecodeLaunchRequest(rest, restSize, &path))
            return 0;
        std::string record;
        bool replaced = true;
        const bool written = EncodeLaunchRequest(path, &record, &replaced);
        FUZZ_CHECK(written == (path.size() + 1 <= kLaunchRequestMaxBytes),
                   "the writer and the reader disagree on the longest record");
        if (!written)
            return 0;
        FUZZ_CHECK(!replaced, "a path the reader gave holds a character the writer cannot send");
        FUZZ_CHECK(record.size() <= restSize && record.compare(0, record.size(), reinterpret_cast<const char*>(rest),
                                                               record.size()) == 0,
                   "the writer makes another record for the path the reader took");
        return 0;
    }
    std::wstring path;
    for (size_t i = 0; i + 1 < restSize; i += 2)
        path.push_back(static_cast<wchar_t>(rest[i] | (rest[i + 1] << 8)));
    std::string record;
    bool replaced = false;
    if (!EncodeLaunchRequest(path, &record, &replaced))
        return 0;
    std::wstring back;
    FUZZ_CHECK(DecodeLaunchRequest(reinterpret_cast<const uint8_t*>(record.data()), record.size(), &back),
               "the reader refuses a record the writer made");
    FUZZ_CHECK(back.size() + 1 == record.size(), "the record is not the path and one terminator");
    size_t unit = 0;
    for (wchar_t c : back) {
        FUZZ_CHECK(unit < path.size(), "the reader gives more characters than were written");
        const uint32_t written = static_cast<uint32_t>(path[unit]) & 0xFFFFu;
        if (written <= 0xFF) {
            FUZZ_CHECK(static_cast<uint32_t>(c) == written, "a Latin-1 character came back changed");
        } else {
            FUZZ_CHECK(c == L'?' && replaced, "a character outside Latin-1 is not a reported \"?\"");
            const bool high = written >= 0xD800 && written <= 0xDBFF;
            if (high && unit + 1 < path.size()) {
                const uint32_t next = static_cast<uint32_t>(path[unit + 1]) & 0xFFFFu;
                if (next >= 0xDC00 && next <= 0xDFFF)
                    ++unit;
            }
        }
        ++unit;
    }
    return 0;
}
