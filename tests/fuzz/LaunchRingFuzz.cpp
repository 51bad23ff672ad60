// The records of the launch-request ring, both ways: a record the plug-in's reader accepts gives a
// path that the client's writer sends back unchanged (a Latin-1 record byte for byte), and every
// path the writer takes comes back from the reader unit for unit, whatever its characters.
//
// Input: byte 0 chooses the direction; the rest is a record (reader) or UTF-16LE units (writer).
#include "FuzzCheck.h"

#include <libcommon/LaunchRequestRing.h>

#include <string>

namespace {

bool HasMark(const uint8_t* record, size_t size)
{
    return size >= 3 && record[0] == kLaunchRequestUtf8Mark[0] && record[1] == kLaunchRequestUtf8Mark[1] &&
           record[2] == kLaunchRequestUtf8Mark[2];
}

} // namespace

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
        FUZZ_CHECK(!path.empty() && path.find(L'\0') == std::wstring::npos, "the reader gave an empty or cut path");
        std::string record;
        bool utf8 = false;
        if (!EncodeLaunchRequest(path, &record, &utf8))
            return 0;
        FUZZ_CHECK(record.size() <= kLaunchRequestMaxBytes, "the writer made a record over the limit");
        std::wstring back;
        FUZZ_CHECK(DecodeLaunchRequest(reinterpret_cast<const uint8_t*>(record.data()), record.size(), &back) &&
                       back == path,
                   "a path the reader took does not survive the writer");
        if (!HasMark(rest, restSize)) {
            FUZZ_CHECK(!utf8, "a Latin-1 record's path is written in UTF-8");
            FUZZ_CHECK(record.size() <= restSize &&
                           record.compare(0, record.size(), reinterpret_cast<const char*>(rest), record.size()) == 0,
                       "the writer makes another record for the Latin-1 path the reader took");
        }
        return 0;
    }
    std::wstring path;
    for (size_t i = 0; i + 1 < restSize; i += 2)
        path.push_back(static_cast<wchar_t>(rest[i] | (rest[i + 1] << 8)));
    const size_t zero = path.find(L'\0');
    const std::wstring sent = zero == std::wstring::npos ? path : path.substr(0, zero);
    std::string record;
    bool utf8 = false;
    if (!EncodeLaunchRequest(path, &record, &utf8)) {
        FUZZ_CHECK(record.empty(), "a refused path left a record behind");
        return 0;
    }
    FUZZ_CHECK(record.size() <= kLaunchRequestMaxBytes, "the writer made a record over the limit");
    FUZZ_CHECK(utf8 == HasMark(reinterpret_cast<const uint8_t*>(record.data()), record.size()),
               "the record's form and the writer's report differ");
    std::wstring back;
    FUZZ_CHECK(DecodeLaunchRequest(reinterpret_cast<const uint8_t*>(record.data()), record.size(), &back),
               "the reader refuses a record the writer made");
    FUZZ_CHECK(back == sent, "a path came back changed");
    return 0;
}
