#pragma once
// Numbers in setting texts: the client's own registry values, the description file's protocol
// versions, option values and choice numbers, and connection values read as numbers. All of them
// follow one rule: the whole text is a decimal integer that fits in 32 bits, or it is no number
// and reads as 0. "12x" is no number (never 12), and neither is a number too large to read (never
// its low bits, never the nearest end of a range): callers apply their own range rule to the 0.
#include <QString>
#include <cstdint>

namespace GovaConfig {

// White space around the number is allowed (the application settings simplify their texts before
// reading them, so the other readers give the same results); white space inside ("1 2") is no
// number. One "+" or "-" may lead; digits are 0 to 9 only, so "0x10" is no number either.
int32_t decimalOrZero(const QString& text);

} // namespace GovaConfig
