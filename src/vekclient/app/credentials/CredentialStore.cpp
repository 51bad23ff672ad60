/*
 * Holds one user name and one password, either as plain wide text in fixed arrays or as protected
 * copies, with one flag bit per form telling which are present. protect moves a plain value into
 * its protected copy and wipes the plain one; unprotect does the reverse and checks the restored
 * text. toString and fromString turn the two protected copies into the ';;;'-separated APCData
 * text and back. A process-wide pointer lets other code reach the active store.
 */
#include "app/credentials/CredentialStore.h"

#include <atomic>

#include "app/credentials/SecretText.h"
#include "app/log/LogCategory.h"

namespace {

const QString kSeparator = QStringLiteral(";;;");
std::atomic<CredentialStore*> g_processStore{nullptr};

} // namespace

CredentialStore::CredentialStore()
{
    wipeSecret(m_userName, sizeof(m_userName));
    wipeSecret(m_password, sizeof(m_password));
}

void CredentialStore::clear(DWORD mask)
{
    if (mask & PlainUserName)
        wipeSecret(m_userName, sizeof(m_userName));
    if (mask & PlainPassword)
        wipeSecret(m_password, sizeof(m_password));
    if (mask & ProtectedUserName)
        m_protectedUserName.free();
    if (mask & ProtectedPassword)
        m_protectedPassword.free();
    m_flags &= ~mask;
}

bool CredentialStore::setUserName(const QString& name)
{
    clear(PlainUserName);
    // A name may have at most kChars-1 characters so that its terminator still fits. The array was
    // cleared just before, so a rejected name leaves nothing behind.
    if (name.size() >= kChars) {
        qDebug() << LogMyCrypt << "User name too long:" << name.size();
        return false;
    }
    name.toWCharArray(m_userName);
    m_userName[name.size()] = L'\0';
    m_flags |= PlainUserName;
    return true;
}

bool CredentialStore::protect(wchar_t* plain, MyCrypt& secret, DWORD plainFlag, DWORD protectedFlag)
{
    // The newest secret counts: a password typed again replaces the one captured before.
    secret.free();
    m_flags &= ~protectedFlag;
    // A length equal to kChars means the array holds no terminator, and such text is not
    // protected. Otherwise the terminator is protected too, so three characters become eight
    // bytes.
    const size_t length = wcsnlen(plain, kChars);
    if (length < kChars &&
        secret.protect(plain, static_cast<DWORD>((length + 1) * sizeof(wchar_t))))
        m_flags |= protectedFlag;
    else
        secret.free();
    wipeSecret(plain, kChars * sizeof(wchar_t));
    m_flags &= ~plainFlag;
    return has(protectedFlag);
}

bool CredentialStore::unprotect(wchar_t* plain, MyCrypt& secret, DWORD plainFlag,
                                DWORD protectedFlag)
{
    // Refuses when a plain value is already present, since restoring would overwrite it, or when
    // there is nothing protected to restore.
    if (has(plainFlag) || !has(protectedFlag))
        return false;
    DWORD written = 0;
    bool restored = secret.unprotect(plain, kChars * sizeof(wchar_t), &written);
    if (restored) {
        // Text that someone else protected, or damaged on the way, need not end where it should:
        // it must hold its terminator within the bytes restored, followed only by the zero fill.
        const size_t chars = written / sizeof(wchar_t);
        const size_t length = wcsnlen(plain, chars);
        restored = length < chars;
        for (size_t i = length; restored && i < chars; ++i)
            restored = plain[i] == L'\0';
        const BYTE* bytes = reinterpret_cast<const BYTE*>(plain);
        for (size_t i = chars * sizeof(wchar_t); restored && i < written; ++i)
            restored = bytes[i] == 0;
        if (!restored)
            qDebug() << LogMyCrypt << "Unprotected text is damaged";
    }
    if (restored) {
        m_flags |= plainFlag;
    } else {
        wipeSecret(plain, kChars * sizeof(wchar_t));
        m_flags &= ~plainFlag;
    }
    // A protected copy that was used up is gone: its flag must not promise it any longer.
    if (!secret.holds())
        m_flags &= ~protectedFlag;
    return has(plainFlag);
}

bool CredentialStore::protectUserName()
{
    return protect(m_userName, m_protectedUserName, PlainUserName, ProtectedUserName);
}

bool CredentialStore::protectPassword()
{
    return protect(m_password, m_protectedPassword, PlainPassword, ProtectedPassword);
}

bool CredentialStore::unprotectUserName()
{
    return unprotect(m_userName, m_protectedUserName, PlainUserName, ProtectedUserName);
}

bool CredentialStore::unprotectPassword()
{
    return unprotect(m_password, m_protectedPassword, PlainPassword, ProtectedPassword);
}

QString CredentialStore::toString()
{
    // The text is built only when has() holds for the two protected flags. The store is wiped
    // either way, so a second call gets nothing.
    QString text;
    if (has(ProtectedUserName | ProtectedPassword))
        text = m_protectedUserName.toString() + kSeparator + m_protectedPassword.toString() +
               kSeparator;
    wipe();
    return text;
}

bool CredentialStore::fromString(const QString& text)
{
    wipe();
    // Example: "U;;;P;;;" gives first 1 and second 5, so the user part is "U" and the password
    // part is mid(4, 1), which is "P". Anything after the second separator is ignored.
    const int first = text.indexOf(kSeparator);
    const int second = first < 0 ? -1 : text.indexOf(kSeparator, first + kSeparator.size());
    if (second < 0) {
        qDebug() << LogMyCrypt << "APC data incomplete";
        return false;
    }
    const QString userPart = text.left(first);
    const QString passwordPart =
        text.mid(first + kSeparator.size(), second - first - kSeparator.size());
    if (!m_protectedUserName.setString(userPart) || !m_protectedPassword.setString(passwordPart)) {
        wipe();
        return false;
    }
    m_flags |= ProtectedUserName | ProtectedPassword;
    return true;
}

void CredentialStore::wipe()
{
    clear(PlainPassword | PlainUserName | ProtectedPassword | ProtectedUserName);
    m_server.clear();
}

bool CredentialStore::isForServer(const QString& host) const
{
    // An empty server name matches no host.
    return !m_server.isEmpty() && m_server.compare(host, Qt::CaseInsensitive) == 0;
}

CredentialStore* processCredentialStore() { return g_processStore.load(); }

// Only the pointer is stored; the store itself is neither copied nor deleted here, and null is
// accepted.
void setProcessCredentialStore(CredentialStore* store) { g_processStore.store(store); }
