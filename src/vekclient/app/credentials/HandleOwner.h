/*
 * Owns one kernel handle and closes it when it is replaced, reset or destroyed; a move hands the
 * handle over and leaves the source null, so only one owner ever closes it.
 */
#pragma once
// One owner per kernel handle, closed exactly once.
#include <utility>
#include <windows.h>

class HandleOwner {
public:
    HandleOwner() = default;
    explicit HandleOwner(HANDLE handle) : m_handle(handle) {}
    ~HandleOwner() { reset(); }
    HandleOwner(HandleOwner&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;

    HANDLE get() const { return m_handle; }
    // Closes any held handle first, then exposes the slot to an API that writes a new handle into
    // it.
    HANDLE* receive()
    {
        reset();
        return &m_handle;
    }
    explicit operator bool() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = nullptr)
    {
        if (*this)
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};
