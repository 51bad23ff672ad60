#pragma once
// Owner of one kernel handle: closes it when it goes, so no early return of the server leaks a
// pipe, an event or a process handle.
#include <windows.h>

namespace testbed {

class Win32Handle {
public:
    Win32Handle() = default;
    explicit Win32Handle(HANDLE handle) : m_handle(Valid(handle) ? handle : nullptr) {}
    ~Win32Handle() { Reset(); }
    Win32Handle(const Win32Handle&) = delete;
    Win32Handle& operator=(const Win32Handle&) = delete;
    Win32Handle(Win32Handle&& other) noexcept : m_handle(other.Release()) {}
    Win32Handle& operator=(Win32Handle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void Reset(HANDLE handle = nullptr)
    {
        if (m_handle)
            CloseHandle(m_handle);
        m_handle = Valid(handle) ? handle : nullptr;
    }
    HANDLE Release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    // CreateFile and CreateNamedPipe fail with INVALID_HANDLE_VALUE, the others with null.
    static bool Valid(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }
    HANDLE m_handle = nullptr;
};

} // namespace testbed
