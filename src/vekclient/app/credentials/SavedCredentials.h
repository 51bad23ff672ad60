#pragma once
// Credentials saved in the Windows Credential Manager under the server's targets, shared with
// Microsoft's Remote Desktop client.
#include <QString>
#include <windows.h>
#include <wincred.h>

#include "app/credentials/SecretText.h"

// "Domain:target=TERMSRV/<server>" (domain form) or "TERMSRV/<server>" (generic form).
QString credentialTarget(const QString& server, bool domainForm);

// A credential read from the Credential Manager; its blob is zeroed before CredFree.
class SavedCredential {
public:
    SavedCredential() = default;
    ~SavedCredential() { reset(); }
    SavedCredential(const SavedCredential&) = delete;
    SavedCredential& operator=(const SavedCredential&) = delete;

    // CredReadW of the target; false (GetLastError kept) when there is none.
    bool read(const QString& target, DWORD type);
    // The domain credential of the server, else its generic one.
    bool readToChange(const QString& server);
    void reset();

    CREDENTIALW* get() const { return m_credential; }
    QString userName() const;
    // Writes the credential back with a new password as its blob (characters × 2 bytes); the
    // old blob is zeroed first. Only the password changes.
    bool writePassword(const wchar_t* password, size_t length);

private:
    CREDENTIALW* m_credential = nullptr;
};

bool findSavedCredential(const QString& server, QString& userName);
bool readGenericCredential(const QString& server, QString& userName, SecretText& password);
bool deleteSavedCredential(const QString& server);
