/*
 * Holds one secret protected in one of two forms, chosen at each call by whether memory protection
 * is available: a zero-padded LocalAlloc buffer encrypted in place, or a blob from
 * CryptProtectData. protect fills an empty holder, unprotect restores the plain bytes and then
 * frees the holder, and toString and setString carry the protected bytes as Base64. free wipes and
 * releases whichever form is held.
 */
#include "app/credentials/MyCrypt.h"

#include <QByteArray>
#include <cstring>
#include <dpapi.h>

#include "app/credentials/LazyLibrary.h"
#include "app/credentials/SecretText.h"
#include "app/log/LogCategory.h"

namespace {

constexpr DWORD kBlockSize = CRYPTPROTECTMEMORY_BLOCK_SIZE; // 16

// Allocates size zeroed bytes and copies the first n into them, so every byte past n is zero
// padding; null when the allocation fails.
BYTE* allocateCopy(const void* bytes, DWORD n, DWORD size)
{
    BYTE* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, size));
    if (buffer && n)
        memcpy(buffer, bytes, n);
    return buffer;
}

} // namespace

bool MyCrypt::protect(const void* bytes, DWORD n)
{
    if (LazyLibrary::hasProtectMemory()) {
        if (m_buffer) {
            qDebug() << LogMyCrypt << "Can't crypt.. have data";
            return false;
        }
        // Rounds up to whole 16-byte blocks, as CryptProtectMemory requires: n 5 gives 16 and n 33
        // gives 48; n 0 gives 0, and a single zeroed block is used instead.
        const DWORD size = (n + kBlockSize - 1) / kBlockSize * kBlockSize;
        BYTE* buffer = allocateCopy(bytes, n, size ? size : kBlockSize);
        if (!buffer) {
            qDebug() << LogMyCrypt << "Out of memory";
            return false;
        }
        m_buffer = buffer;
        m_size = size ? size : kBlockSize;
        if (!LazyLibrary::CryptProtectMemory(m_buffer, m_size, CRYPTPROTECTMEMORY_SAME_LOGON)) {
            // The error is read before free, whose LocalFree could overwrite it.
            const DWORD error = GetLastError();
            free();
            qDebug() << LogMyCrypt << "CryptProtectMemory failed" << error;
            return false;
        }
        return true;
    }
    if (m_blob.pbData) {
        qDebug() << LogMyCrypt << "Can't crypt.. have data";
        return false;
    }
    DATA_BLOB plain = {n, static_cast<BYTE*>(const_cast<void*>(bytes))};
    if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, 0, &m_blob)) {
        qDebug() << LogMyCrypt << "CryptProtectData failed" << GetLastError();
        // Cleared so that holds() stays false after a failed call.
        m_blob = {0, nullptr};
        return false;
    }
    return true;
}

bool MyCrypt::unprotect(void* buffer, DWORD size, DWORD* written)
{
    if (written)
        *written = 0;
    if (LazyLibrary::hasProtectMemory()) {
        if (!m_buffer) {
            qDebug() << LogMyCrypt << "Can't DeCrypt.. no data";
            return false;
        }
        // The whole padded size must fit, not only the original length; a buffer that is too small
        // leaves the secret held.
        if (m_size > size) {
            qDebug() << LogMyCrypt << "DeCrypt - insufficient buffer size";
            return false;
        }
        if (!LazyLibrary::CryptUnprotectMemory(m_buffer, m_size, CRYPTPROTECTMEMORY_SAME_LOGON)) {
            const DWORD error = GetLastError();
            free();
            qDebug() << LogMyCrypt << "CryptUnprotectMemory failed" << error;
            return false;
        }
        // written is the padded size, so it can exceed the n given to protect; the extra bytes are
        // the zero padding.
        memcpy(buffer, m_buffer, m_size);
        if (written)
            *written = m_size;
        free();
        return true;
    }
    if (!m_blob.pbData) {
        qDebug() << LogMyCrypt << "Can't DeCryptBlob.. no data";
        return false;
    }
    DATA_BLOB plain = {0, nullptr};
    if (!CryptUnprotectData(&m_blob, nullptr, nullptr, nullptr, nullptr, 0, &plain)) {
        const DWORD error = GetLastError();
        free();
        qDebug() << LogMyCrypt << "CryptUnprotectData failed" << error;
        return false;
    }
    // When the plain bytes do not fit, they are still wiped and freed, but the blob is kept for
    // another try.
    const bool fits = plain.cbData <= size;
    if (fits) {
        memcpy(buffer, plain.pbData, plain.cbData);
        if (written)
            *written = plain.cbData;
    }
    wipeSecret(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    if (!fits) {
        qDebug() << LogMyCrypt << "DeCryptBlob - insufficient buffer size";
        return false;
    }
    free();
    return true;
}

QString MyCrypt::toString() const
{
    if (m_buffer)
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(m_buffer), static_cast<int>(m_size)).toBase64());
    if (m_blob.pbData)
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(m_blob.pbData),
                                              static_cast<int>(m_blob.cbData))
                                       .toBase64());
    return QString();
}

bool MyCrypt::setString(const QString& text)
{
    // Emptied first, so every failure below leaves nothing held.
    free();
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns any other character into '?', which would then count as damage only by
    // luck: refuse everything outside ASCII first.
    bool valid = decoded && !decoded.decoded.isEmpty();
    for (QChar c : text)
        valid = valid && c.unicode() < 0x80;
    const bool memoryForm = LazyLibrary::hasProtectMemory();
    // The memory form can only unprotect whole blocks, so its text must decode to a multiple of 16
    // bytes: 32 bytes pass, 20 fail.
    if (valid && memoryForm && decoded.decoded.size() % kBlockSize != 0)
        valid = false;
    if (!valid) {
        qDebug() << LogMyCrypt << "SetString - damaged data";
        return false;
    }
    const DWORD n = static_cast<DWORD>(decoded.decoded.size());
    // Copied into LocalAlloc memory, so free releases both forms the same way.
    BYTE* buffer = allocateCopy(decoded.decoded.constData(), n, n);
    if (!buffer) {
        qDebug() << LogMyCrypt << "SetString - Out of Memory";
        return false;
    }
    if (memoryForm) {
        m_buffer = buffer;
        m_size = n;
    } else {
        m_blob = {n, buffer};
    }
    return true;
}

void MyCrypt::free()
{
    if (m_buffer) {
        wipeSecret(m_buffer, m_size);
        LocalFree(m_buffer);
    }
    if (m_blob.pbData) {
        wipeSecret(m_blob.pbData, m_blob.cbData);
        LocalFree(m_blob.pbData);
    }
    m_buffer = nullptr;
    m_size = 0;
    m_blob = {0, nullptr};
}
