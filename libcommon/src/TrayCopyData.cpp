/*
 * Reads a notify-icon data block copied from another process, whose layout depends on the
 * structure version, the character width and whether the sender was 32- or 64-bit.
 * ClassifyNotifyIconData picks these from cbSize alone by table lookup. NotifyIconDataFields::Init
 * then binds the bytes to that class. Each accessor looks up its offset in the matching Layout and
 * checks bounds against cbSize, giving zero or empty for fields past it or absent from the
 * version. NotifyIconImageFromFields gathers the accessors into one image, and
 * ReadNotifyIconIdentifier reads the smaller identifier block at fixed offsets.
 */
#include <libcommon/TrayCopyData.h>

#include <algorithm>
#include <cstring>

// ClassifyNotifyIconData scans these rows in this order and matches on their cbSize member, so row
// order decides which row is seen first.
const NotifyIconDataSize NotifyIconDataSizes[16] = {
    {1, true, true, 88},   {1, true, false, 104},  {1, false, true, 152},  {1, false, false, 168},
    {2, true, true, 488},  {2, true, false, 504},  {2, false, true, 936},  {2, false, false, 952},
    {3, true, true, 504},  {3, true, false, 520},  {3, false, true, 952},  {3, false, false, 968},
    {4, true, true, 508},  {4, true, false, 528},  {4, false, true, 956},  {4, false, false, 976},
};

// Takes the first row whose size equals cbSize. A version-1 match, or a version-2 match on a
// 32-bit row, refuses the size at once. A version-2 match on a non-32-bit row is passed over, so a
// later row of the same size can claim it. *result is written only on success; with no match the
// function returns false and leaves it unchanged.
bool ClassifyNotifyIconData(uint32_t cbSize, TrayCommandClass* result)
{
    for (const NotifyIconDataSize& row : NotifyIconDataSizes) {
        if (row.cbSize != cbSize)
            continue;
        if (row.version == 1)
            return false;
        if (row.version == 2) {
            if (row.is32Bit)
                return false;
            continue;
        }
        result->version = row.version;
        result->ansi = row.ansi;
        result->is32Bit = row.is32Bit;
        result->adjustments = 0;
        return true;
    }
    return false;
}

// Byte offsets of the published NOTIFYICONDATAA / NOTIFYICONDATAW layouts of 32-bit and 64-bit
// programs (version 2 and later; version 1 ends after a 64-character szTip).
struct NotifyIconDataFields::Layout {
    // handleBytes is the width of the window and icon handles (4 or 8) and charBytes the width of
    // one text unit (1 for ANSI, 2 for UTF-16); the other members are byte offsets.
    size_t window, handleBytes, id, flags, callbackMessage, icon, tip, state, stateMask, info, timeout, infoTitle,
        infoFlags, guid, balloonIcon;
    size_t charBytes;
};

namespace {

// In the order of the Layout fields.
const NotifyIconDataFields::Layout kAnsi32 = {4, 4, 8, 12, 16, 20, 24, 152, 156, 160, 416, 420, 484, 488, 504, 1};
const NotifyIconDataFields::Layout kAnsi64 = {8, 8, 16, 20, 24, 32, 40, 168, 172, 176, 432, 436, 500, 504, 520, 1};
const NotifyIconDataFields::Layout kWide32 = {4, 4, 8, 12, 16, 20, 24, 280, 284, 288, 800, 804, 932, 936, 952, 2};
const NotifyIconDataFields::Layout kWide64 = {8, 8, 16, 20, 24, 32, 40, 296, 300, 304, 816, 820, 948, 952, 968, 2};

// A GUID as it lies in memory: Data1, Data2, Data3 (little-endian), then the eight Data4 bytes.
WireGuid GuidFromBytes(const uint8_t* bytes)
{
    WireGuid guid;
    memcpy(&guid.data1, bytes, 4);
    memcpy(&guid.data2, bytes + 4, 2);
    memcpy(&guid.data3, bytes + 6, 2);
    memcpy(guid.data4, bytes + 8, 8);
    return guid;
}

constexpr size_t kGuidBytes = 16;

} // namespace

// Keeps a pointer to data without copying, so the buffer must outlive every accessor call. The
// class and converter are stored even when Init fails. A buffer shorter than 4 bytes, or shorter
// than the cbSize it declares, is refused and leaves the earlier data bound. m_size becomes cbSize
// rather than size, so accessors never read past what the sender declared, even when the buffer is
// larger.
bool NotifyIconDataFields::Init(const uint8_t* data, size_t size, const TrayCommandClass& commandClass,
                                TrayAnsiToWide ansiToWide)
{
    m_class = commandClass;
    m_ansiToWide = ansiToWide;
    uint32_t cbSize = 0;
    if (!data || size < sizeof cbSize)
        return false;
    memcpy(&cbSize, data, sizeof cbSize);
    if (size < cbSize)
        return false;
    m_data = data;
    m_size = cbSize;
    return true;
}

const NotifyIconDataFields::Layout& NotifyIconDataFields::TheLayout() const
{
    // Chosen afresh on every accessor call from the stored class; only ansi and is32Bit decide it.
    if (m_class.ansi)
        return m_class.is32Bit ? kAnsi32 : kAnsi64;
    return m_class.is32Bit ? kWide32 : kWide64;
}

uint32_t NotifyIconDataFields::Word(size_t offset) const
{
    uint32_t value = 0;
    // A field not wholly inside cbSize reads as 0, e.g. offset 504 with cbSize 504.
    if (offset + sizeof value <= m_size)
        memcpy(&value, m_data + offset, sizeof value);
    return value;
}

uint64_t NotifyIconDataFields::Handle(size_t offset) const
{
    // 4-byte handles are sign-extended: 0xFFFFFFFE becomes 0xFFFFFFFFFFFFFFFE, while 0x00010010
    // stays 0x10010.
    if (TheLayout().handleBytes == 4)
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Word(offset))));
    uint64_t value = 0;
    if (offset + sizeof value <= m_size)
        memcpy(&value, m_data + offset, sizeof value);
    return value;
}

std::u16string NotifyIconDataFields::Text(size_t offset, size_t fieldChars) const
{
    const size_t charBytes = TheLayout().charBytes;
    // An offset at or past cbSize, or a zero-length field, gives empty text. Otherwise, with
    // fieldChars 128 and 20 bytes left in a UTF-16 block, chars is min(127, 10) = 10, and the text
    // also stops at the first NUL within that count.
    if (offset >= m_size || fieldChars == 0)
        return std::u16string();
    // The terminator's place stays free whether or not the program wrote one.
    const size_t chars = std::min(fieldChars - 1, (m_size - offset) / charBytes);
    const uint8_t* field = m_data + offset;
    // Each UTF-16 unit is copied with memcpy, so no alignment of the field within the buffer is
    // assumed.
    if (charBytes == 2) {
        std::u16string text;
        for (size_t i = 0; i < chars; ++i) {
            char16_t c;
            memcpy(&c, field + 2 * i, sizeof c);
            if (!c)
                break;
            text.push_back(c);
        }
        return text;
    }
    const char* ansi = reinterpret_cast<const char*>(field);
    const size_t length = std::find(ansi, ansi + chars, '\0') - ansi;
    // Empty ANSI text, or no converter, gives empty text; otherwise the bytes before the first NUL
    // go to the converter.
    if (length == 0 || !m_ansiToWide)
        return std::u16string();
    std::u16string text = m_ansiToWide(ansi, length);
    // A code page never gives more UTF-16 units than bytes; a converter that did would overflow
    // the client's field.
    if (text.size() > length)
        text.resize(length);
    return text;
}

uint64_t NotifyIconDataFields::WindowValue() const { return Handle(TheLayout().window); }
uint64_t NotifyIconDataFields::IconValue() const { return Handle(TheLayout().icon); }
uint32_t NotifyIconDataFields::Id() const { return Word(TheLayout().id); }
uint32_t NotifyIconDataFields::Flags() const { return Word(TheLayout().flags); }
uint32_t NotifyIconDataFields::CallbackMessage() const { return Word(TheLayout().callbackMessage); }

// Version 1 ends after szTip: the fields after it are not there even when cbSize would reach them.
uint32_t NotifyIconDataFields::State() const { return m_class.version >= 2 ? Word(TheLayout().state) : 0; }
uint32_t NotifyIconDataFields::StateMask() const { return m_class.version >= 2 ? Word(TheLayout().stateMask) : 0; }
uint32_t NotifyIconDataFields::TimeoutOrVersion() const
{
    return m_class.version >= 2 ? Word(TheLayout().timeout) : 0;
}
uint32_t NotifyIconDataFields::InfoFlags() const { return m_class.version >= 2 ? Word(TheLayout().infoFlags) : 0; }

// The GUID exists from version 3 on; an older block, or a GUID cut off by cbSize, gives a
// value-initialised WireGuid.
WireGuid NotifyIconDataFields::GuidItem() const
{
    const size_t offset = TheLayout().guid;
    if (m_class.version >= 3 && offset + kGuidBytes <= m_size)
        return GuidFromBytes(m_data + offset);
    return WireGuid();
}

uint64_t NotifyIconDataFields::BalloonIconValue() const
{
    // The balloon icon handle exists only from version 4.
    return m_class.version >= 4 ? Handle(TheLayout().balloonIcon) : 0;
}

std::u16string NotifyIconDataFields::Tip() const
{
    // Version 1 has a shorter tip field, so it gets its own character limit; either limit includes
    // the terminator's place that Text keeps free.
    return Text(TheLayout().tip, m_class.version >= 2 ? kNotifyTipChars : kNotifyTipCharsVersion1);
}
std::u16string NotifyIconDataFields::Info() const
{
    return m_class.version >= 2 ? Text(TheLayout().info, kNotifyInfoChars) : std::u16string();
}
std::u16string NotifyIconDataFields::InfoTitle() const
{
    return m_class.version >= 2 ? Text(TheLayout().infoTitle, kNotifyInfoTitleChars) : std::u16string();
}

// Copies each field into a flat image, narrowing the window, icon and balloon-icon handles to
// their low 32 bits. Tip, info and info title are read only when the image's CarriesTip or
// CarriesInfo, asked after flags is set, say they are carried; otherwise they keep their defaults.
NotifyIconImage NotifyIconImageFromFields(const NotifyIconDataFields& data)
{
    NotifyIconImage image;
    image.version = data.Class().version;
    image.window = static_cast<uint32_t>(data.WindowValue());
    image.id = data.Id();
    image.flags = data.Flags();
    image.callbackMessage = data.CallbackMessage();
    image.icon = static_cast<uint32_t>(data.IconValue());
    image.state = data.State();
    image.stateMask = data.StateMask();
    image.timeoutOrVersion = data.TimeoutOrVersion();
    image.infoFlags = data.InfoFlags();
    image.guidItem = data.GuidItem();
    image.balloonIcon = static_cast<uint32_t>(data.BalloonIconValue());
    if (image.CarriesTip())
        image.tip = data.Tip();
    if (image.CarriesInfo()) {
        image.info = data.Info();
        image.infoTitle = data.InfoTitle();
    }
    return image;
}

// Reads the identifier block at fixed offsets: cbSize at 0, a 4-byte window at 8, id at 12 and the
// GUID at 16, skipping bytes 4 to 7. Fails without touching *identifier when data is null or
// shorter than kNotifyIconIdentifierBytes.
bool ReadNotifyIconIdentifier(const uint8_t* data, size_t size, NotifyIconIdentifier* identifier)
{
    if (!data || size < kNotifyIconIdentifierBytes)
        return false;
    memcpy(&identifier->cbSize, data, 4);
    memcpy(&identifier->window, data + 8, 4);
    memcpy(&identifier->id, data + 12, 4);
    identifier->guid = GuidFromBytes(data + 16);
    return true;
}
