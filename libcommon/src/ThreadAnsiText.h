// UTF-16 form of an 8-bit text in the calling thread's ANSI code page, for window texts made from
// String (the error report's message and stack lines).
#pragma once

#include <windows.h>

class ThreadAnsiText
{
public:
    explicit ThreadAnsiText(const char *text)
    {
        if (!text)
            text = "";
        int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
        if (count > 0) {
            m_wide = new wchar_t[count];
            if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, m_wide, count) <= 0)
                m_wide[0] = L'\0';
        }
    }
    ~ThreadAnsiText() { delete[] m_wide; }
    ThreadAnsiText(const ThreadAnsiText &) = delete;
    ThreadAnsiText &operator=(const ThreadAnsiText &) = delete;

    // Never null: "" when the text could not be converted.
    const wchar_t *Wide() const { return m_wide ? m_wide : L""; }

private:
    wchar_t *m_wide = nullptr;
};
