#pragma once
// Test support for the credential tests: the log lines written while a case runs, and
// replacements for the memory protection (one that really changes the bytes, none at all).
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <windows.h>

#include <gtest/gtest.h>

#include "app/credentials/CredentialStore.h"
#include "app/credentials/LazyLibrary.h"
#include "app/log/LogCategory.h"

// Collects every log line (from any thread) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        setEnabledCategoryNames(QStringLiteral("all"));
        QMutexLocker guard(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    bool contains(const QString& text) const
    {
        QMutexLocker guard(&mutex());
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }
    QStringList all() const
    {
        QMutexLocker guard(&mutex());
        return lines();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker guard(&mutex());
        lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// A protection that changes every byte (Wine's CryptProtectMemory leaves them as they are) and,
// like the real one, takes only whole 16-byte blocks.
inline BOOL WINAPI xorMemory(LPVOID buffer, DWORD size, DWORD)
{
    if (size % 16 != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE* bytes = static_cast<BYTE*>(buffer);
    for (DWORD i = 0; i < size; ++i)
        bytes[i] ^= 0x5A;
    return TRUE;
}

inline const LazyLibrary::MemoryProtector* xorProtector()
{
    static const LazyLibrary::MemoryProtector p = {&xorMemory, &xorMemory};
    return &p;
}

// No memory protection at all: secrets take the data form (CryptProtectData).
inline const LazyLibrary::MemoryProtector* noMemoryProtection()
{
    static const LazyLibrary::MemoryProtector p = {nullptr, nullptr};
    return &p;
}

// Puts a protector in place for one scope (null: crypt32's own).
class ScopedProtector {
public:
    explicit ScopedProtector(const LazyLibrary::MemoryProtector* protector)
    {
        LazyLibrary::setMemoryProtector(protector);
    }
    ~ScopedProtector() { LazyLibrary::setMemoryProtector(nullptr); }
};

inline bool allZero(const void* data, size_t bytes)
{
    const BYTE* b = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i])
            return false;
    return true;
}

// Readable failures: texts as texts.
#include <ostream>
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// A store holding both secrets protected, as after a capture.
inline void fill(CredentialStore& store, const QString& user, const QString& password)
{
    ASSERT_TRUE(store.setUserName(user));
    ASSERT_TRUE(store.protectUserName());
    password.toWCharArray(store.password());
    store.password()[password.size()] = L'\0';
    store.markPlainPassword();
    ASSERT_TRUE(store.protectPassword());
}
