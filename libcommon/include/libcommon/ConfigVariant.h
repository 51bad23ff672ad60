#pragma once
// One configuration value: a text or a number, with the other form derived on first use and
// cached.

#include <libcommon/String.h>

#include <windows.h>

class ConfigVariant {
public:
    // Type of the value as made.
    static constexpr DWORD kEmpty = 0;
    static constexpr DWORD kString = 1;
    static constexpr DWORD kNumber = 2;

    // An absent key reads as this: type empty, number 0, empty text.
    ConfigVariant() : m_type(kEmpty), m_forms(0), m_number(0) {}
    ConfigVariant(const String& text) : m_type(kString), m_forms(kTextForm), m_number(0), m_text(text) {}
    ConfigVariant(LONG number) : m_type(kNumber), m_forms(kNumberForm), m_number(number) {}
    // Copies share the text's buffer.
    ConfigVariant(const ConfigVariant&) = default;
    ConfigVariant& operator=(const ConfigVariant&) = default;

    DWORD Type() const { return m_type; }

    // The text form; a number gives its unsigned decimal text ("%lu"), empty gives "".
    String AsString();
    // The number form; a text is read as hexadecimal after "0x" (any case), octal after "0",
    // else decimal, up to the first character that is not a digit; no digits give 0.
    LONG AsNumber();

private:
    static constexpr DWORD kTextForm = 1;
    static constexpr DWORD kNumberForm = 2;

    DWORD m_type;
    DWORD m_forms; // which forms are valid
    LONG m_number;
    String m_text;
};
