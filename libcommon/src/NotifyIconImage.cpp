/*
 * Writes and reads a notify-icon record as 32-bit words. It has ten fixed header words, the item
 * GUID and balloon icon, then blocks for the tip, the info text and title, the icon pixels and the
 * balloon pixels. An absent text or image block is one zero word, two for info, so PayloadWords
 * can give the size in advance and WritePayload refuses rather than write only part. ReadPayload
 * fills a local copy and writes the caller's record only when every part, the text-length check
 * and the version check pass. ApplyTrayAdjustments changes flag bits on a record.
 */
#include <libcommon/NotifyIconImage.h>

#include <libcommon/PacketHeader.h>

namespace {

uint32_t WideBlockWords(const std::u16string& text)
{
    return static_cast<uint32_t>(WideStringBlockBytes(text.size()) / 4);
}

// One marker word, then the colour and the mask pixels, each followed by one spare word.
constexpr uint32_t kImageBlockWords = 1 + 2 * (kSmallIconPixelBytes / 4 + 1);

bool WriteWide(PacketWriter& writer, const std::u16string& text)
{
    return writer.WriteWideString(text.data(), text.size());
}

bool WriteImageBlock(PacketWriter& writer, bool present, const SmallIconPixels& color, const SmallIconPixels& mask)
{
    if (!present)
        return writer.WriteWord(0);
    return writer.WriteWord(1) && WritePixelsWithSpare(writer, color.data(), color.size()) &&
           WritePixelsWithSpare(writer, mask.data(), mask.size());
}

// The block's first word says whether pixels follow: 1 yes, 0 no, anything else is malformed.
bool ReadImageBlock(PacketReader& reader, bool* present, SmallIconPixels* color, SmallIconPixels* mask)
{
    uint32_t marker = 0;
    if (!reader.ReadWord(&marker))
        return false;
    if (marker == 0) {
        *present = false;
        return true;
    }
    if (marker != 1)
        return reader.Skip(reader.Remaining() + 1); // marks the reader failed
    *present = true;
    return ReadPixelsWithSpare(reader, color->data(), color->size()) &&
           ReadPixelsWithSpare(reader, mask->data(), mask->size());
}

} // namespace

uint32_t PayloadWords(const NotifyIconImage& value)
{
    uint32_t words = kNotifyIconFixedWords;
    // A tip takes a wide-string block only when CarriesTip holds; otherwise one zero word stands
    // in its place.
    words += value.CarriesTip() ? WideBlockWords(value.tip) : 1;
    words += value.CarriesInfo() ? WideBlockWords(value.info) + WideBlockWords(value.infoTitle) : 2;
    words += value.hasIconImage ? kImageBlockWords : 1;
    words += value.CarriesBalloonImage() ? kImageBlockWords : 1;
    return words;
}

bool WritePayload(PacketWriter& writer, const NotifyIconImage& value)
{
    // The size is checked whole before writing, so the individual writes below go unchecked.
    if (!value.TextsFit() || writer.Remaining() < 4 * static_cast<size_t>(PayloadWords(value)))
        return false;
    const uint32_t head[] = {value.version,   value.window,    value.id,        value.flags,
                             value.callbackMessage, value.icon, value.state,   value.stateMask,
                             value.timeoutOrVersion, value.infoFlags};
    for (uint32_t word : head)
        writer.WriteWord(word);
    WriteGuid(writer, value.guidItem);
    writer.WriteWord(value.balloonIcon);
    if (value.CarriesTip())
        WriteWide(writer, value.tip);
    else
        writer.WriteWord(0);
    if (value.CarriesInfo()) {
        WriteWide(writer, value.info);
        WriteWide(writer, value.infoTitle);
    } else {
        writer.WriteWord(0);
        writer.WriteWord(0);
    }
    WriteImageBlock(writer, value.hasIconImage, value.iconColor, value.iconMask);
    return WriteImageBlock(writer, value.CarriesBalloonImage(), value.balloonColor, value.balloonMask);
}

bool ReadPayload(PacketReader& reader, NotifyIconImage* value)
{
    NotifyIconImage read;
    uint32_t* head[] = {&read.version,   &read.window,    &read.id,        &read.flags,
                        &read.callbackMessage, &read.icon, &read.state,   &read.stateMask,
                        &read.timeoutOrVersion, &read.infoFlags};
    for (uint32_t* word : head) {
        if (!reader.ReadWord(word))
            return false;
    }
    if (!ReadGuid(reader, &read.guidItem) || !reader.ReadWord(&read.balloonIcon))
        return false;
    uint32_t absent = 0;
    // A record without a tip has a zero word in its place, which is read and dropped.
    if (read.CarriesTip() ? !reader.ReadWideString(&read.tip) : !reader.ReadWord(&absent))
        return false;
    if (read.CarriesInfo()) {
        if (!reader.ReadWideString(&read.info) || !reader.ReadWideString(&read.infoTitle))
            return false;
    } else if (!reader.ReadWord(&absent) || !reader.ReadWord(&absent)) {
        return false;
    }
    // Checked before the image blocks, so over-long texts fail without reading the pixels.
    if (!read.TextsFit())
        return false;
    if (!ReadImageBlock(reader, &read.hasIconImage, &read.iconColor, &read.iconMask) ||
        !ReadImageBlock(reader, &read.hasBalloonImage, &read.balloonColor, &read.balloonMask))
        return false;
    // The writer makes a balloon block for version 4 only; one in another version's record did
    // not come from it.
    if (read.hasBalloonImage && read.version != 4)
        return false;
    *value = read;
    return true;
}

void ApplyTrayAdjustments(NotifyIconImage* image, uint32_t adjustments)
{
    // The adjustment bits are independent, and both may apply to one record.
    if (adjustments & kTrayAdjustment1)
        image->infoFlags &= ~kNiifRespectQuietTime;
    if (adjustments & kTrayAdjustment2) {
        image->flags &= ~(kNifShowTip | kNifRealtime);
        // Replaces whatever icon choice there was with the warning icon and drops the large-icon
        // bit, keeping the other info flags.
        image->infoFlags = (image->infoFlags & ~(kNiifIconMask | kNiifLargeIcon)) | kNiifWarning;
    }
}
