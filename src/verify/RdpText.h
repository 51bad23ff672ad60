// The text of an .rdp file as this library reads it: decoded to UTF-16, searched for keys the way
// the client's reader finds them, values returned as new strings.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

namespace vekverify {

// Decoded text: UTF-16 units with a zero unit after them. A file may hold a plaintext password,
// so the buffer is wiped before it is freed.
class RdpText
{
public:
    RdpText() = default;
    ~RdpText();
    RdpText(RdpText &&other) noexcept;
    RdpText &operator=(RdpText &&other) noexcept;
    RdpText(const RdpText &) = delete;
    RdpText &operator=(const RdpText &) = delete;

    // Room for capacity units and the zero unit; false when the allocation fails.
    bool Allocate(size_t capacity);
    void SetLength(size_t length);
    // The byte-order marks the decoder kept at the start, which the client's reader drops: the
    // first line begins after them.
    void SetStart(size_t start);

    bool IsNull() const { return m_units == nullptr; }
    wchar_t *Units() { return m_units; }
    const wchar_t *Units() const { return m_units; }
    size_t Length() const { return m_length; }
    size_t Start() const { return m_start; }

private:
    void Release();

    wchar_t *m_units = nullptr;
    size_t m_capacity = 0;
    size_t m_length = 0;
    size_t m_start = 0;
};

// How a UTF-8 conversion ended.
enum class Utf8Stop
{
    None,    // every byte converted
    Illegal, // an illegal sequence
    CutOff,  // the bytes end inside a sequence that was legal so far
};

// ConvertUTF8toUTF16 of the Unicode reference code in lenient mode: a code point above U+FFFF
// becomes a surrogate pair, a decoded surrogate code point becomes U+FFFD (counted in *replaced
// when given), and the conversion stops at the first illegal sequence or at one cut off by the end
// of the bytes. out has room for count units (a sequence never yields more units than it has
// bytes); *outUnits gets the units written.
Utf8Stop ConvertUtf8ToUtf16(const uint8_t *bytes, size_t count, wchar_t *out, size_t *outUnits,
                            size_t *replaced = nullptr);

// Decodes the bytes exactly as the client's reader does, or not at all (a null result), so that
// the program started is never one the client did not read and check:
// - FF FE: UTF-16LE; FE FF: UTF-16BE; every unit as it is (an unpaired surrogate stays), a last odd
//   byte dropped. The mark is kept as the first unit.
// - EF BB BF: UTF-8, the mark kept as U+FEFF, and a second mark right after it as well (the
//   client's UTF-8 decoder drops that one too). Only well-formed UTF-8: where the client's decoder
//   puts replacement characters (an illegal or cut-off sequence, an encoded surrogate), its text
//   cannot be rebuilt, and the whole text is refused.
// - Otherwise the ANSI code page, by the same system conversion the client uses.
// All count bytes are decoded: a zero byte inside the file does not end the text, as it does not
// end the client's reading.
RdpText DecodeRdpText(const void *bytes, size_t count);

// Finds key the way the client's .rdp reader takes it: at the start of a line (after a line feed,
// or at the text's start after the marks), followed by ":", the type letter "s" or "i" and ":";
// the last such line wins. A last line whose value is the client's "##not##set##" marker removes
// the client's value: the key counts as absent. Gives the position just after the key (its ":"),
// or false.
bool FindRdpKey(const RdpText &text, const wchar_t *key, size_t *afterKey);

// The value of the line whose key ends at afterKey: the units from afterKey + 3 up to the first
// carriage return, line feed, zero unit or the end of the text. A new string (AllocString), or null
// when it has no characters.
wchar_t *ReadRdpValue(const RdpText &text, size_t afterKey);

// The key's value (null for an empty one); when text or key is null or the key is absent, a new
// copy of defaultValue, or null without one.
wchar_t *LookupRdpString(const RdpText *text, const wchar_t *key, const wchar_t *defaultValue);

// Strings handed out by the library: LocalAlloc blocks, so that a caller can free the ones that
// have no free function of their own (ServerDetails) whatever runtime it was built with.
wchar_t *AllocString(const wchar_t *units, size_t length);
wchar_t *CopyString(const wchar_t *text);
// Wipes and frees a string made by AllocString or CopyString; null is ignored.
void FreeString(wchar_t *text);

} // namespace vekverify
