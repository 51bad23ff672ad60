#pragma once
// Reference-counted 8-bit string (system ANSI code page) used by the session programs and the
// plug-in instead of a standard library string.

#include <cstdint>

struct StringBuffer; // shared text record (text + reference count), private to String.cpp

class String {
public:
    // A null pointer or "" gives the empty string, which owns no buffer.
    String(const char* text = nullptr);
    // Copies share one buffer: copying costs a pointer and a count, not the text.
    String(const String& other);
    String& operator=(const String& other);
    virtual ~String();

    // Cached after the first call; "" hashes to 1567.
    virtual uint32_t Hash() const;
    virtual bool Equals(const String& other) const;
    virtual bool EqualsNoCase(const String& other) const;
    virtual bool StartsWith(const String& prefix) const;
    virtual bool StartsWithNoCase(const String& prefix) const;

    // Gives this string a buffer of its own (a fresh copy of the text).
    void Detach();
    // Appends other's text; an empty left side simply shares other's buffer.
    String& Append(const String& other);
    String operator+(const String& other) const;
    // Characters [start, end); end -1 means the length. Out-of-range bounds are clamped.
    String Substring(int start, int end = -1) const;
    static String FromNumber(uint32_t n);

    const char* c_str() const; // "" for the empty string, never null
    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // True when the buffer was made by this string alone (construction from text, Detach, Append).
    bool IsPrivate() const { return m_private; }
    // True when both strings refer to the same buffer (two empty strings included).
    bool SharesBufferWith(const String& other) const { return m_buffer == other.m_buffer; }
    // Number of Strings referring to this string's buffer; 0 for the empty string (diagnostics).
    uint32_t ShareCount() const;

private:
    void Release();

    StringBuffer* m_buffer = nullptr;
    mutable bool m_hashValid = false;
    mutable uint32_t m_hash = 0;
    mutable bool m_private = false;
    uint32_t m_length = 0;
};
