/*
 * Reads, rewrites and deletes Credential Manager records for a server, trying the domain target
 * before the generic one. SavedCredential owns one record from CredReadW and wipes its password
 * blob before CredFree; each free function builds a temporary one for a single lookup.
 */
#include "app/credentials/SavedCredentials.h"

#include "app/log/LogCategory.h"

namespace {

std::wstring wide(const QString& text) { return text.toStdWString(); }

} // namespace

QString credentialTarget(const QString& server, bool domainForm)
{
    return (domainForm ? QStringLiteral("Domain:target=TERMSRV/") : QStringLiteral("TERMSRV/")) +
           server;
}

bool SavedCredential::read(const QString& target, DWORD type)
{
    // Runs first, so a previous record is wiped and freed before the slot is reused.
    reset();
    return CredReadW(wide(target).c_str(), type, 0, &m_credential) && m_credential;
}

bool SavedCredential::readToChange(const QString& server)
{
    // For server srv1 this tries "Domain:target=TERMSRV/srv1" as a domain password first, then
    // "TERMSRV/srv1" as a generic record.
    return read(credentialTarget(server, true), CRED_TYPE_DOMAIN_PASSWORD) ||
           read(credentialTarget(server, false), CRED_TYPE_GENERIC);
}

void SavedCredential::reset()
{
    if (!m_credential)
        return;
    wipeSecret(m_credential->CredentialBlob, m_credential->CredentialBlobSize);
    CredFree(m_credential);
    m_credential = nullptr;
}

QString SavedCredential::userName() const
{
    return m_credential && m_credential->UserName ? QString::fromWCharArray(m_credential->UserName)
                                                  : QString();
}

bool SavedCredential::writePassword(const wchar_t* password, size_t length)
{
    if (!m_credential)
        return false;
    // The record's own blob is saved and zeroed, the caller's password is lent to CredWriteW, and
    // the saved pointer and size are put back; afterwards the record's blob holds zeros whether or
    // not the write succeeded.
    LPBYTE oldBlob = m_credential->CredentialBlob;
    const DWORD oldSize = m_credential->CredentialBlobSize;
    wipeSecret(oldBlob, oldSize);
    m_credential->CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<wchar_t*>(password));
    m_credential->CredentialBlobSize = static_cast<DWORD>(length * sizeof(wchar_t));
    const BOOL written = CredWriteW(m_credential, 0);
    // The record belongs to CredFree again, which knows only its own blob.
    m_credential->CredentialBlob = oldBlob;
    m_credential->CredentialBlobSize = oldSize;
    if (!written)
        qDebug() << LogSecurity << "CredWrite failed" << GetLastError();
    return written != FALSE;
}

bool readGenericCredential(const QString& server, QString& userName, SecretText& password)
{
    qDebug() << LogSecurity << "Retrieving credentials" << server;
    SavedCredential credential;
    if (!credential.read(credentialTarget(server, false), CRED_TYPE_GENERIC)) {
        qDebug() << LogSecurity << "CredRead failed with code:" << GetLastError();
        return false;
    }
    userName = credential.userName();
    // The blob is raw bytes with no guaranteed terminator or alignment, so it is copied by byte
    // count and cut at the first NUL.
    password.assignUtf16Bytes(credential.get()->CredentialBlob,
                              credential.get()->CredentialBlobSize);
    return true;
}

bool findSavedCredential(const QString& server, QString& userName)
{
    qDebug() << LogSecurity << "Checking for credentials" << server;
    SavedCredential credential;
    if (credential.read(credentialTarget(server, true), CRED_TYPE_DOMAIN_PASSWORD)) {
        userName = credential.userName();
        return true;
    }
    // A generic record found this way still has its password read, into a holder that is then
    // discarded.
    SecretText unused; // zeroed when it goes
    return readGenericCredential(server, userName, unused);
}

bool deleteSavedCredential(const QString& server)
{
    qDebug() << LogSecurity << "Deleting credentials" << server;
    if (CredDeleteW(wide(credentialTarget(server, true)).c_str(), CRED_TYPE_DOMAIN_PASSWORD, 0))
        return true;
    // Reached only when the domain delete fails, so a server with both records loses only the
    // domain one on each call.
    return CredDeleteW(wide(credentialTarget(server, false)).c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
}
