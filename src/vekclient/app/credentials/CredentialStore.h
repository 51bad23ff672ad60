#pragma once
// The user name and password of the current connection, mostly protected: plain text exists
// only for the moment it is needed and is wiped at once.
#include <QString>
#include <windows.h>

#include "app/credentials/MyCrypt.h"

class CredentialStore {
public:
    // The flag bits.
    enum : DWORD {
        PlainPassword = 1,
        PlainUserName = 2,
        ProtectedPassword = 4,
        ProtectedUserName = 8,
    };
    static constexpr int kChars = 260; // each plain buffer, terminator included

    CredentialStore();
    ~CredentialStore() { wipe(); }
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    bool has(DWORD mask) const { return (m_flags & mask) == mask; }
    DWORD flags() const { return m_flags; }
    // Zeroes the plain buffers (2, 1) and frees the protected secrets (8, 4) of the mask.
    void clear(DWORD mask);

    // The plain buffers, filled directly by the session window and the credential dialog.
    wchar_t* userName() { return m_userName; }
    wchar_t* password() { return m_password; }
    // Copies a user name (the control's) into the plain buffer and sets its flag; a name that
    // does not fit with its terminator is refused and leaves the buffer empty.
    bool setUserName(const QString& name);
    // The plain password buffer was filled by the caller.
    void markPlainPassword() { m_flags |= PlainPassword; }

    // Protect the plain text (wiping it); a secret protected before is replaced.
    bool protectUserName();
    bool protectPassword();
    // Restore the plain text for one use: the protected copy is used up, and its flag goes.
    bool unprotectUserName();
    bool unprotectPassword();

    // The APCData text: Base64(protected user name) ";;;" Base64(protected password) ";;;", or
    // empty without both protected secrets. The store is wiped in every case.
    QString toString();
    // Rebuilds both protected secrets from an APCData text; false (store empty) when the text is
    // incomplete or damaged.
    bool fromString(const QString& text);

    // The server (host) whose logon prompt the secrets were typed into: a relaunched client fills
    // them only into that server's prompt. Forgotten with the secrets (wipe).
    void bindToServer(const QString& host) { m_server = host; }
    QString server() const { return m_server; }
    // True when the store is bound to host (compared without regard to case); never for an empty one.
    bool isForServer(const QString& host) const;

    // Both plain buffers zeroed, both protected secrets freed, all flags cleared, no server.
    void wipe();

private:
    bool protect(wchar_t* plain, MyCrypt& secret, DWORD plainFlag, DWORD protectedFlag);
    bool unprotect(wchar_t* plain, MyCrypt& secret, DWORD plainFlag, DWORD protectedFlag);

    wchar_t m_userName[kChars];
    wchar_t m_password[kChars];
    MyCrypt m_protectedUserName;
    MyCrypt m_protectedPassword;
    DWORD m_flags = 0;
    QString m_server;
};

// The store of the client's application object, published for the credential dialog capture
// (null when none).
CredentialStore* processCredentialStore();
void setProcessCredentialStore(CredentialStore* store);
