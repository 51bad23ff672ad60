#include "RdpText.h"

#include <limits.h>
#include <string.h>
#include <wchar.h>

namespace vekverify {

// ---------------------------------------------------------------------------------------------
// RdpText

RdpText::~RdpText()
{
    Release();
}

RdpText::RdpText(RdpText &&other) noexcept
    : m_units(other.m_units), m_capacity(other.m_capacity), m_length(other.m_length), m_start(other.m_start)
{
    other.m_units = nullptr;
    other.m_capacity = other.m_length = other.m_start = 0;
}

RdpText &RdpText::operator=(RdpText &&other) noexcept
{
    if (this != &other) {
        Release();
        m_units = other.m_units;
        m_capacity = other.m_capacity;
        m_length = other.m_length;
        m_start = other.m_start;
        other.m_units = nullptr;
        other.m_capacity = other.m_length = other.m_start = 0;
    }
    return *this;
}

bool RdpText::Allocate(size_t capacity)
{
    Release();
    if (capacity >= SIZE_MAX / sizeof(wchar_t) - 1)
        return false;
    m_units = static_cast<wchar_t *>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, (capacity + 1) * sizeof(wchar_t)));
    if (!m_units)
        return false;
    m_capacity = capacity;
    m_length = 0;
    m_start = 0;
    return true;
}

void RdpText::SetLength(size_t length)
{
    m_length = length <= m_capacity ? length : m_capacity;
    m_units[m_length] = 0;
    if (m_start > m_length)
        m_start = m_length;
}

void RdpText::SetStart(size_t start)
{
    m_start = start <= m_length ? start : m_length;
}

void RdpText::Release()
{
    if (m_units) {
        SecureZeroMemory(m_units, (m_capacity + 1) * sizeof(wchar_t));
        LocalFree(m_units);
    }
    m_units = nullptr;
    m_capacity = m_length = m_start = 0;
}

// ---------------------------------------------------------------------------------------------
// UTF-8

namespace {

// Bytes that follow a lead byte, as the reference conversion counts them: a continuation byte
// standing alone counts as a one-byte sequence (and is then illegal), F8 to FF as the five- and
// six-byte forms of the old definition (always illegal).
unsigned TrailingBytes(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

const uint32_t kOffsetsFromUtf8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                      0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// The second byte's range, which rules out overlong forms and code points above U+10FFFF.
// Encoded surrogates (ED A0..BF) pass here on purpose: they decode and become U+FFFD, as the
// client's own decoder also replaces them and reads on.
bool SecondByteFits(uint8_t lead, uint8_t second)
{
    if (second < 0x80 || second > 0xBF)
        return false;
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

// Whether the first `available` bytes of a sequence starting at p could begin a legal sequence of
// `length` bytes (available <= length).
bool IsLegalPrefix(const uint8_t *p, size_t available, size_t length)
{
    if (length > 4)
        return false;
    uint8_t lead = p[0];
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    if (lead > 0xF4)
        return false;
    for (size_t i = 1; i < available; ++i) {
        if (i == 1 ? !SecondByteFits(lead, p[1]) : (p[i] < 0x80 || p[i] > 0xBF))
            return false;
    }
    return true;
}

const uint32_t kReplacementChar = 0xFFFD;
const uint32_t kMaxBmp = 0xFFFF;
const uint32_t kMaxUtf16 = 0x10FFFF;
const uint32_t kSurrogateHighStart = 0xD800;
const uint32_t kSurrogateLowStart = 0xDC00;
const uint32_t kSurrogateLowEnd = 0xDFFF;

} // namespace

Utf8Stop ConvertUtf8ToUtf16(const uint8_t *bytes, size_t count, wchar_t *out, size_t *outUnits, size_t *replaced)
{
    size_t in = 0;
    size_t written = 0;
    size_t surrogates = 0;
    Utf8Stop stop = Utf8Stop::None;
    while (in < count) {
        size_t extra = TrailingBytes(bytes[in]);
        if (extra >= count - in) {
            stop = IsLegalPrefix(bytes + in, count - in, extra + 1) ? Utf8Stop::CutOff : Utf8Stop::Illegal;
            break;
        }
        if (!IsLegalPrefix(bytes + in, extra + 1, extra + 1)) {
            stop = Utf8Stop::Illegal;
            break;
        }
        uint32_t ch = 0;
        for (size_t i = 0; i <= extra; ++i) {
            ch <<= 6;
            ch += bytes[in + i];
        }
        in += extra + 1;
        ch -= kOffsetsFromUtf8[extra];

        if (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd) {
            out[written++] = static_cast<wchar_t>(kReplacementChar);
            ++surrogates;
        } else if (ch <= kMaxBmp) {
            out[written++] = static_cast<wchar_t>(ch);
        } else if (ch > kMaxUtf16) {
            out[written++] = static_cast<wchar_t>(kReplacementChar);
        } else {
            ch -= 0x10000;
            out[written++] = static_cast<wchar_t>((ch >> 10) + kSurrogateHighStart);
            out[written++] = static_cast<wchar_t>((ch & 0x3FF) + kSurrogateLowStart);
        }
    }
    *outUnits = written;
    if (replaced)
        *replaced = surrogates;
    return stop;
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

const uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

bool StartsWithUtf8Mark(const uint8_t *b, size_t count)
{
    return count >= sizeof kUtf8Mark && memcmp(b, kUtf8Mark, sizeof kUtf8Mark) == 0;
}

// Units of the file as they are, in the order its mark gives, the mark included; a last odd byte
// belongs to no unit, as in the client's reading.
RdpText DecodeUtf16(const uint8_t *b, size_t count, bool bigEndian)
{
    RdpText text;
    const size_t units = count / 2;
    if (!text.Allocate(units))
        return text;
    wchar_t *t = text.Units();
    const unsigned high = bigEndian ? 0 : 1;
    for (size_t i = 0; i < units; ++i)
        t[i] = static_cast<wchar_t>((b[2 * i + high] << 8) | b[2 * i + (1 - high)]);
    text.SetLength(units);
    text.SetStart(1);
    return text;
}

RdpText DecodeUtf8(const uint8_t *b, size_t count)
{
    RdpText text;
    if (!text.Allocate(count))
        return text;
    size_t units = 0;
    size_t replaced = 0;
    // The client's decoder replaces an illegal, cut-off or surrogate sequence with a number of
    // U+FFFD of its own and reads on. Shortening the text there could offer an earlier, unsigned
    // line that the client overrode with the signed one, and a replacement character guessed here
    // could make a value the client never read: such a text is not used at all.
    if (ConvertUtf8ToUtf16(b, count, text.Units(), &units, &replaced) != Utf8Stop::None || replaced != 0)
        return RdpText();
    text.SetLength(units);
    // The client takes the bytes after the mark and its UTF-8 decoder drops one more mark at their
    // start; a third one is a character of the first line.
    text.SetStart(StartsWithUtf8Mark(b + sizeof kUtf8Mark, count - sizeof kUtf8Mark) ? 2 : 1);
    return text;
}

RdpText DecodeAnsi(const void *bytes, size_t count)
{
    RdpText text;
    if (count == 0) {
        if (text.Allocate(0))
            text.SetLength(0);
        return text;
    }
    if (count > INT_MAX)
        return text;
    // Every byte, not only those up to the first zero byte: the client reads past a zero byte, so
    // a text cut there could again show an earlier line than the one the client took.
    const char *ansi = static_cast<const char *>(bytes);
    int units = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(count), nullptr, 0);
    if (units <= 0 || !text.Allocate(static_cast<size_t>(units)))
        return RdpText();
    if (MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(count), text.Units(), units) != units)
        return RdpText();
    text.SetLength(static_cast<size_t>(units));
    return text;
}

} // namespace

RdpText DecodeRdpText(const void *bytes, size_t count)
{
    if (!bytes)
        return RdpText();
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    // A file that starts with FE FF is big-endian, as the client reads it. Read in the other order
    // its units would be other lines, and bytes appended to a signed file could be a line that the
    // client never saw.
    if (count >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return DecodeUtf16(b, count, false);
    if (count >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return DecodeUtf16(b, count, true);
    if (StartsWithUtf8Mark(b, count))
        return DecodeUtf8(b, count);
    return DecodeAnsi(bytes, count);
}

// ---------------------------------------------------------------------------------------------
// Keys and values

namespace {

const wchar_t kNotSetMarker[] = L"##not##set##";

// The end of a value that starts at start: its first carriage return, line feed or zero unit, or
// the end of the text.
size_t ValueEnd(const RdpText &text, size_t start)
{
    const wchar_t *t = text.Units();
    size_t end = start;
    while (end < text.Length() && t[end] != L'\r' && t[end] != L'\n' && t[end] != 0)
        ++end;
    return end;
}

bool ValueEquals(const RdpText &text, size_t afterKey, const wchar_t *expected)
{
    const size_t start = afterKey + 3;
    const size_t length = wcslen(expected);
    return ValueEnd(text, start) - start == length && wmemcmp(text.Units() + start, expected, length) == 0;
}

} // namespace

bool FindRdpKey(const RdpText &text, const wchar_t *key, size_t *afterKey)
{
    if (text.IsNull() || !key || !*key)
        return false;
    const wchar_t *t = text.Units();
    const size_t n = text.Length();
    const size_t keyLength = wcslen(key);

    // The client reads line by line (a line feed ends a line, a lone carriage return does not),
    // takes the text before the first ":" as the key and accepts only the letters "s" and "i";
    // a key that occurs again replaces the earlier value. Matching anywhere else (inside a longer
    // key, inside a value) or keeping the first line would let an unsigned line added to a signed
    // file choose the program while the client still verifies the signed one.
    bool found = false;
    size_t pos = text.Start();
    while (pos <= n) {
        if (n - pos >= keyLength + 3 && wmemcmp(t + pos, key, keyLength) == 0) {
            const wchar_t *rest = t + pos + keyLength;
            if (rest[0] == L':' && (rest[1] == L's' || rest[1] == L'i') && rest[2] == L':') {
                found = true;
                *afterKey = pos + keyLength;
            }
        }
        const wchar_t *lineFeed = wmemchr(t + pos, L'\n', n - pos);
        if (!lineFeed)
            break;
        pos = static_cast<size_t>(lineFeed - t) + 1;
    }
    // The client stores a value through its item set, which takes this text for "no value" and
    // removes what an earlier line stored.
    if (found && ValueEquals(text, *afterKey, kNotSetMarker))
        return false;
    return found;
}

wchar_t *ReadRdpValue(const RdpText &text, size_t afterKey)
{
    const size_t n = text.Length();
    if (text.IsNull() || afterKey > n || n - afterKey < 3)
        return nullptr;
    const size_t start = afterKey + 3;
    const size_t end = ValueEnd(text, start);
    if (end == start)
        return nullptr;
    return AllocString(text.Units() + start, end - start);
}

wchar_t *LookupRdpString(const RdpText *text, const wchar_t *key, const wchar_t *defaultValue)
{
    size_t afterKey = 0;
    if (text && key && FindRdpKey(*text, key, &afterKey))
        return ReadRdpValue(*text, afterKey);
    return CopyString(defaultValue);
}

// ---------------------------------------------------------------------------------------------
// Strings

wchar_t *AllocString(const wchar_t *units, size_t length)
{
    if (length >= SIZE_MAX / sizeof(wchar_t) - 1)
        return nullptr;
    wchar_t *copy = static_cast<wchar_t *>(LocalAlloc(LMEM_FIXED, (length + 1) * sizeof(wchar_t)));
    if (!copy)
        return nullptr;
    if (length)
        memcpy(copy, units, length * sizeof(wchar_t));
    copy[length] = 0;
    return copy;
}

wchar_t *CopyString(const wchar_t *text)
{
    return text ? AllocString(text, wcslen(text)) : nullptr;
}

void FreeString(wchar_t *text)
{
    if (!text)
        return;
    SecureZeroMemory(text, LocalSize(text));
    LocalFree(text);
}

} // namespace vekverify
