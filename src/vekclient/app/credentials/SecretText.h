#pragma once
// Plain secrets exist only for the moment they are needed: every buffer that held a password is
// zeroed before it is freed or reused, and never copied on the way.
#include <cstddef>
#include <windows.h>
#include <oleauto.h>

// Overwrites memory that held a secret in a way the compiler cannot drop as a dead store.
inline void wipeSecret(void* data, size_t bytes)
{
    if (data && bytes)
        SecureZeroMemory(data, bytes);
}

// A plain password (UTF-16), zeroed when replaced or destroyed. Movable, never copied.
class SecretText {
public:
    SecretText() = default;
    SecretText(const wchar_t* text, size_t length) { assign(text, length); }
    ~SecretText() { clear(); }
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void assign(const wchar_t* text, size_t length);
    // UTF-16 text of at most byteCount bytes, ending at the first NUL within them (an odd last
    // byte is not part of the text). The bytes need not be aligned.
    void assignUtf16Bytes(const void* bytes, size_t byteCount);
    void clear();

    const wchar_t* c_str() const { return m_data ? m_data : L""; }
    size_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }

private:
    wchar_t* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0; // characters allocated, terminator included
};

// Zeroes the characters of a BSTR that carried a password (to a COM property); and the same,
// then frees it and nulls the pointer.
void wipeBstr(BSTR text);
void wipeAndFreeBstr(BSTR& text);
