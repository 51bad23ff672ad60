#include "app/settings/NumberText.h"

#include <algorithm>

namespace GovaConfig {

namespace {

int skipBlanks(const QString& text, int i) {
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

int digitValue(QChar c, int base) {
    const ushort u = c.unicode();
    int d = -1;
    if (u >= '0' && u <= '9')
        d = u - '0';
    else if (u >= 'a' && u <= 'f')
        d = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        d = u - 'A' + 10;
    return d >= 0 && d < base ? d : -1;
}

// Digits from position i; the magnitude saturates at a value above 32 bits, so an overlong text
// cannot wrap.
NumberStatus readMagnitude(const QString& text, int i, int base, uint64_t* magnitude) {
    uint64_t value = 0;
    bool digits = false;
    bool tooLarge = false;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text.at(i), base);
        if (d < 0)
            break;
        digits = true;
        if (!tooLarge) {
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            if (value > 0xFFFFFFFFull)
                tooLarge = true;
        }
    }
    if (!digits)
        return NumberStatus::NotNumber;
    if (tooLarge)
        return NumberStatus::TooLarge;
    *magnitude = value;
    return NumberStatus::Ok;
}

} // namespace

NumberStatus parseUnsigned(const QString& text, uint32_t* value, int base) {
    *value = 0;
    int i = skipBlanks(text, 0);
    if (base == 16 && i + 1 < text.size() && text.at(i) == QLatin1Char('0') &&
        (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')))
        i += 2;
    uint64_t magnitude = 0;
    const NumberStatus status = readMagnitude(text, i, base, &magnitude);
    if (status == NumberStatus::Ok)
        *value = static_cast<uint32_t>(magnitude);
    return status;
}

NumberStatus parseSigned(const QString& text, int32_t* value) {
    *value = 0;
    int i = skipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    uint64_t magnitude = 0;
    const NumberStatus status = readMagnitude(text, i, 10, &magnitude);
    if (status == NumberStatus::NotNumber)
        return status;
    if (status == NumberStatus::TooLarge)
        return negative ? NumberStatus::TooSmall : NumberStatus::TooLarge;
    if (negative) {
        if (magnitude > 0x80000000ull)
            return NumberStatus::TooSmall;
        *value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    } else {
        if (magnitude > 0x7FFFFFFFull)
            return NumberStatus::TooLarge;
        *value = static_cast<int32_t>(magnitude);
    }
    return NumberStatus::Ok;
}

int32_t decimalOrZero(const QString& text) {
    int32_t value = 0;
    return parseSigned(text, &value) == NumberStatus::Ok ? value : 0;
}

uint32_t unsignedOrZero(const QString& text, int base) {
    uint32_t value = 0;
    return parseUnsigned(text, &value, base) == NumberStatus::Ok ? value : 0;
}

int32_t decimalClamped(const QString& text, int32_t minimum, int32_t maximum) {
    int32_t value = 0;
    switch (parseSigned(text, &value)) {
    case NumberStatus::TooLarge: return maximum;
    case NumberStatus::TooSmall: return minimum;
    case NumberStatus::NotNumber: value = 0; break;
    case NumberStatus::Ok: break;
    }
    return std::min(std::max(value, minimum), maximum);
}

} // namespace GovaConfig
