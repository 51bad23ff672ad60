// Test bytes that end exactly where a PAGE_NOACCESS page begins, so that reading one byte past them
// crashes the test instead of going unnoticed.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <string.h>
#include <string>

class GuardedBytes
{
public:
    explicit GuardedBytes(const std::string &bytes) : GuardedBytes(bytes.data(), bytes.size()) {}

    GuardedBytes(const void *bytes, size_t count)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        const size_t dataPages = (count + page - 1) / page;
        m_size = (dataPages + 1) * page;
        m_base = static_cast<char *>(VirtualAlloc(nullptr, m_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!m_base)
            return;
        m_guard = m_base + dataPages * page;
        DWORD old = 0;
        if (!VirtualProtect(m_guard, page, PAGE_NOACCESS, &old)) {
            VirtualFree(m_base, 0, MEM_RELEASE);
            m_base = m_guard = nullptr;
            return;
        }
        m_data = m_guard - count;
        if (count)
            memcpy(m_data, bytes, count);
    }

    ~GuardedBytes()
    {
        if (m_base)
            VirtualFree(m_base, 0, MEM_RELEASE);
    }

    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    // Places the first count bytes of bytes (count at most the size given at construction) so
    // that they end at the guard page, and returns where they begin: one allocation serves every
    // cut of a buffer.
    const void *Place(const void *bytes, size_t count)
    {
        if (!m_base || count > static_cast<size_t>(m_guard - m_base))
            return nullptr;
        char *start = m_guard - count;
        if (count)
            memcpy(start, bytes, count);
        return start;
    }

    bool Ok() const { return m_base != nullptr; }
    const void *Data() const { return m_data; }
    const void *Guard() const { return m_guard; }

private:
    char *m_base = nullptr;
    char *m_guard = nullptr;
    char *m_data = nullptr;
    size_t m_size = 0;
};
