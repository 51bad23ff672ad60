/*
 * Keeps one plain password in a heap buffer that is wiped across its full capacity before it is
 * released; a move hands the buffer over and leaves the source empty.
 */
#include "app/credentials/SecretText.h"

#include <cstring>
#include <utility>

SecretText::SecretText(SecretText&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_length(std::exchange(other.m_length, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

SecretText& SecretText::operator=(SecretText&& other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void SecretText::assign(const wchar_t* text, size_t length)
{
    clear();
    m_data = new wchar_t[length + 1];
    m_capacity = length + 1;
    if (length)
        memcpy(m_data, text, length * sizeof(wchar_t));
    m_data[length] = L'\0';
    m_length = length;
}

void SecretText::assignUtf16Bytes(const void* bytes, size_t byteCount)
{
    clear();
    // An odd last byte is dropped, so 7 bytes give 3 characters; the length then stops at the
    // first NUL, so the characters 'a', 'b', NUL, 'c' give length 2.
    const size_t chars = byteCount / sizeof(wchar_t);
    m_data = new wchar_t[chars + 1];
    m_capacity = chars + 1;
    if (chars)
        memcpy(m_data, bytes, chars * sizeof(wchar_t));
    m_data[chars] = L'\0';
    m_length = wcsnlen(m_data, chars);
}

void SecretText::clear()
{
    if (m_data) {
        wipeSecret(m_data, m_capacity * sizeof(wchar_t));
        delete[] m_data;
    }
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void wipeBstr(BSTR text)
{
    if (text)
        wipeSecret(text, SysStringByteLen(text));
}

void wipeAndFreeBstr(BSTR& text)
{
    if (!text)
        return;
    wipeBstr(text);
    SysFreeString(text);
    // Nulled, so a second call does nothing.
    text = nullptr;
}
