#pragma once
// One protected secret: either a buffer protected in place by CryptProtectMemory (same logon
// session, so another client process of the user can unprotect it) or a CryptProtectData blob.
#include <QString>
#include <windows.h>
#include <wincrypt.h>

class MyCrypt {
public:
    MyCrypt() = default;
    ~MyCrypt() { free(); }
    MyCrypt(const MyCrypt&) = delete;
    MyCrypt& operator=(const MyCrypt&) = delete;

    bool protect(const void* bytes, DWORD n);
    // Restores the plain bytes into buffer (size bytes); the protected secret is used up by a
    // successful call. written receives the number of plain bytes copied.
    bool unprotect(void* buffer, DWORD size, DWORD* written = nullptr);
    // The protected bytes as Base64; empty when nothing is held.
    QString toString() const;
    // Holds the protected bytes that text encodes. False, holding nothing, when the text is not
    // strict Base64 or cannot be protected bytes (empty; in the memory form not whole 16-byte
    // blocks).
    bool setString(const QString& text);
    // Zeroes and frees the protected bytes.
    void free();
    bool holds() const { return m_buffer || m_blob.pbData; }

private:
    BYTE* m_buffer = nullptr; // memory form (LocalAlloc)
    DWORD m_size = 0;
    DATA_BLOB m_blob = {0, nullptr}; // data form (LocalAlloc)
};
