#include <libcommon/String.h>

#include <cstdio>
#include <cstring>
#include <windows.h>

// The count is interlocked: copies of one String are handed between the library's threads (task
// queues, configuration values), so two copies may be released at the same time.
struct StringBuffer {
    volatile LONG refs;
    char* text;
};

namespace {

StringBuffer* NewBuffer(const char* a, uint32_t lenA, const char* b = nullptr, uint32_t lenB = 0)
{
    StringBuffer* buffer = new StringBuffer;
    buffer->refs = 1;
    buffer->text = new char[static_cast<size_t>(lenA) + lenB + 1];
    if (lenA)
        memcpy(buffer->text, a, lenA);
    if (lenB)
        memcpy(buffer->text + lenA, b, lenB);
    buffer->text[lenA + lenB] = '\0';
    return buffer;
}

void AddRef(StringBuffer* buffer)
{
    if (buffer)
        InterlockedIncrement(&buffer->refs);
}

} // namespace

String::String(const char* text)
{
    size_t len = text ? strlen(text) : 0;
    if (len) {
        m_length = static_cast<uint32_t>(len);
        m_buffer = NewBuffer(text, m_length);
        m_private = true;
    }
}

String::String(const String& other)
    : m_buffer(other.m_buffer), m_hashValid(other.m_hashValid), m_hash(other.m_hash),
      m_private(false), m_length(other.m_length)
{
    AddRef(m_buffer);
    other.m_private = false;
}

String& String::operator=(const String& other)
{
    // Take the new reference before dropping the old one, so that self-assignment (or assignment
    // from a string sharing our last reference) never frees the text it is about to share.
    StringBuffer* buffer = other.m_buffer;
    uint32_t length = other.m_length;
    bool hashValid = other.m_hashValid;
    uint32_t hash = other.m_hash;
    AddRef(buffer);
    Release();
    m_buffer = buffer;
    m_length = length;
    m_hashValid = hashValid;
    m_hash = hash;
    m_private = false;
    other.m_private = false;
    return *this;
}

String::~String()
{
    Release();
}

void String::Release()
{
    if (m_buffer && InterlockedDecrement(&m_buffer->refs) == 0) {
        delete[] m_buffer->text;
        delete m_buffer;
    }
    m_buffer = nullptr;
}

uint32_t String::Hash() const
{
    if (!m_hashValid) {
        uint32_t h = 1567;
        for (uint32_t i = 0; i < m_length; ++i) {
            // Explicitly signed and sign-extended: plain char's signedness is the compiler's
            // choice, and texts with characters above 0x7f must hash alike in every build.
            int32_t c = static_cast<int8_t>(m_buffer->text[i]);
            h = (h * 31u - 1u) ^ static_cast<uint32_t>(c);
        }
        m_hash = h;
        m_hashValid = true;
    }
    return m_hash;
}

bool String::Equals(const String& other) const
{
    if (m_length != other.m_length)
        return false;
    if (m_length == 0 || m_buffer == other.m_buffer)
        return true;
    return strcmp(m_buffer->text, other.m_buffer->text) == 0;
}

bool String::EqualsNoCase(const String& other) const
{
    if (m_buffer == other.m_buffer)
        return true;
    if (!m_buffer || !other.m_buffer)
        return false;
    return _stricmp(m_buffer->text, other.m_buffer->text) == 0;
}

bool String::StartsWith(const String& prefix) const
{
    if (prefix.IsEmpty())
        return true;
    if (IsEmpty())
        return false;
    return strncmp(m_buffer->text, prefix.m_buffer->text, prefix.m_length) == 0;
}

bool String::StartsWithNoCase(const String& prefix) const
{
    if (prefix.IsEmpty())
        return true;
    if (IsEmpty())
        return false;
    return _strnicmp(m_buffer->text, prefix.m_buffer->text, prefix.m_length) == 0;
}

void String::Detach()
{
    if (m_buffer) {
        StringBuffer* own = NewBuffer(m_buffer->text, m_length);
        Release();
        m_buffer = own;
    }
    m_private = true;
}

String& String::Append(const String& other)
{
    if (IsEmpty())
        return *this = other;
    if (other.IsEmpty())
        return *this;
    // Built from both texts before the old buffer goes, so appending a string to itself works.
    StringBuffer* joined = NewBuffer(m_buffer->text, m_length, other.m_buffer->text, other.m_length);
    uint32_t length = m_length + other.m_length;
    Release();
    m_buffer = joined;
    m_length = length;
    m_private = true;
    m_hashValid = false;
    return *this;
}

String String::operator+(const String& other) const
{
    String result(*this);
    result.Detach();
    result.Append(other);
    return result;
}

String String::Substring(int start, int end) const
{
    int length = static_cast<int>(m_length);
    if (end < 0 || end > length)
        end = length;
    if (start < 0)
        start = 0;
    if (start >= end)
        return String();
    String result;
    result.m_length = static_cast<uint32_t>(end - start);
    result.m_buffer = NewBuffer(m_buffer->text + start, result.m_length);
    result.m_private = true;
    return result;
}

String String::FromNumber(uint32_t n)
{
    char text[16];
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(n));
    return String(text);
}

uint32_t String::ShareCount() const
{
    return m_buffer ? static_cast<uint32_t>(InterlockedCompareExchange(&m_buffer->refs, 0, 0)) : 0;
}

const char* String::c_str() const
{
    return m_buffer ? m_buffer->text : "";
}
