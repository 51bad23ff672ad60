/*
 * Owns one BSTR built for a single call argument. A secret one first goes through a replaceable
 * release, and any BSTR still held afterwards is freed.
 */
#include "session/apply/ArgumentBstr.h"

#include "app/credentials/SecretText.h"

namespace {

void releaseSecretDefault(BSTR& text) { wipeAndFreeBstr(text); }
SecretBstrRelease g_secretRelease = &releaseSecretDefault;

} // namespace

// A null argument restores the wiping default, so the destructor never calls a null release.
void setSecretBstrRelease(SecretBstrRelease release) { g_secretRelease = release ? release : &releaseSecretDefault; }

ArgumentBstr::ArgumentBstr(const wchar_t* text, size_t length, bool secret)
    : m_b(SysAllocStringLen(text, static_cast<UINT>(length))), m_secret(secret)
{
}

ArgumentBstr::ArgumentBstr(const QString& text, bool secret)
    : ArgumentBstr(reinterpret_cast<const wchar_t*>(text.utf16()), static_cast<size_t>(text.size()), secret)
{
}

ArgumentBstr::~ArgumentBstr()
{
    // The release gets m_b by reference, and the free below runs only if m_b is still non-null
    // after it.
    if (m_secret && m_b)
        g_secretRelease(m_b);
    if (m_b)
        SysFreeString(m_b);
}
