#pragma once
// A BSTR made for one call on the control and freed after it. One that carries a secret (a
// password, salt or cookie) is wiped before it is freed, so no copy of it stays behind in freed
// memory; the control keeps a copy of its own.
#include <QString>
#include <windows.h>
#include <oleauto.h>

// How a secret's BSTR is released: wiped, then freed. Tests observe the release through this seam
// (null restores the wiping release).
using SecretBstrRelease = void (*)(BSTR& text);
void setSecretBstrRelease(SecretBstrRelease release);

class ArgumentBstr {
public:
    ArgumentBstr(const QString& text, bool secret);
    ArgumentBstr(const wchar_t* text, size_t length, bool secret);
    ~ArgumentBstr();
    ArgumentBstr(const ArgumentBstr&) = delete;
    ArgumentBstr& operator=(const ArgumentBstr&) = delete;
    BSTR get() const { return m_b; }

private:
    BSTR m_b;
    bool m_secret;
};
