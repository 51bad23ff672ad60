#pragma once
// Numbers in setting texts. Registry values, .rdp values and description-file fields are read by
// one rule, the one the shared library uses for its debug masks: optional blanks, digits up to the
// first other character, and a value that does not fit in 32 bits is no number at all (it is
// never cut to its low bits). Callers then apply their own range rule.
#include <QString>
#include <cstdint>

namespace GovaConfig {

enum class NumberStatus {
    Ok,
    NotNumber, // no digit
    TooLarge,  // above the 32-bit range (for a signed read: above INT32_MAX)
    TooSmall,  // signed read below INT32_MIN
};

// Unsigned, base 10 or 16 (16 accepts an optional "0x"/"0X"). Leading and trailing white space is
// ignored; the digits end at the first other character.
NumberStatus parseUnsigned(const QString& text, uint32_t* value, int base = 10);
// Signed decimal with an optional "+" or "-".
NumberStatus parseSigned(const QString& text, int32_t* value);

// The rule the model uses where a Part says "a text that is no number gives 0": a number out of
// range is no number either (0), never a wrapped value.
int32_t decimalOrZero(const QString& text);
uint32_t unsignedOrZero(const QString& text, int base = 10);
// For getters with a range: a number too large or too small lands on the nearer end, a text that
// is no number gives 0 before the range is applied.
int32_t decimalClamped(const QString& text, int32_t minimum, int32_t maximum);

} // namespace GovaConfig
