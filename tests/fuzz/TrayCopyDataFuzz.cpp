// The WM_COPYDATA blocks that programs of the session send to the shell's tray window (the icon
// commands of Shell_NotifyIcon and the rectangle requests of Shell_NotifyIconGetRect), read as
// the shell reads them. Every block the shell accepts becomes the record it forwards; the
// client's decoder must accept that record, under every adjustment, and give it back unchanged.
//
// Input: the block as the tray window receives it (signature, command or selector, structure).
#include "FuzzCheck.h"

#include <PayloadEquality.h>

#include <libcommon/TrayCopyData.h>
#include <libcommon/TrayPackets.h>

#include <cstring>
#include <vector>

namespace {

// The system code page stands for any: one byte, one character (Latin-1).
std::u16string Latin1ToWide(const char* text, size_t bytes)
{
    std::u16string wide;
    for (size_t i = 0; i < bytes; ++i)
        wide.push_back(static_cast<unsigned char>(text[i]));
    return wide;
}

uint32_t Word(const uint8_t* data, size_t offset)
{
    uint32_t value;
    memcpy(&value, data + offset, sizeof value);
    return value;
}

void ForwardedRecordReachesTheClient(const NotifyIconImage& record)
{
    FUZZ_CHECK(record.TextsFit(), "a forwarded text does not fit the client's field");
    TrayAdd add;
    add.systemProcess = 1;
    add.image = record;
    std::vector<uint8_t> bytes;
    FUZZ_CHECK(EncodePayload(add, &bytes), "the shell's record is refused by the encoder");
    TrayAdd received;
    FUZZ_CHECK(DecodePayload(bytes.data(), bytes.size(), &received), "the client refuses the shell's record");
    FUZZ_CHECK(received == add, "the client reads another record than the shell sent");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kTrayCopyDataHeaderBytes || Word(data, 0) != kTrayCopyDataSignature)
        return 0;
    const uint8_t* structure = data + kTrayCopyDataHeaderBytes;
    const size_t structureSize = size - kTrayCopyDataHeaderBytes;

    NotifyIconIdentifier identifier;
    if (ReadNotifyIconIdentifier(structure, structureSize, &identifier))
        FUZZ_CHECK(structureSize >= kNotifyIconIdentifierBytes, "an identifier read from too few bytes");

    if (structureSize < sizeof(uint32_t))
        return 0;
    TrayCommandClass commandClass;
    if (!ClassifyNotifyIconData(Word(structure, 0), &commandClass))
        return 0;
    FUZZ_CHECK(commandClass.version >= 3, "a version below 3 was classified");
    NotifyIconDataFields fields;
    if (!fields.Init(structure, structureSize, commandClass, Latin1ToWide))
        return 0;
    const NotifyIconImage record = NotifyIconImageFromFields(fields);
    FUZZ_CHECK(record.version == commandClass.version, "the record's version is not the layout's");
    for (uint32_t adjustments = 0; adjustments <= (kTrayAdjustment1 | kTrayAdjustment2); ++adjustments) {
        NotifyIconImage adjusted = record;
        ApplyTrayAdjustments(&adjusted, adjustments);
        ForwardedRecordReachesTheClient(adjusted);
    }
    return 0;
}
