// Text conversion between the system ANSI code page and UTF-16.
//
// Header-only on purpose: the application-details DLL and the hook library use these without
// linking the rest of libcommon. Results are heap arrays made with new[]; the caller frees them
// with delete[].
#pragma once

#include <windows.h>

// ANSI (CP_ACP) text -> new UTF-16 text, or nullptr when the text is null or cannot be converted.
inline wchar_t *AnsiToWide(const char *text)
{
    if (!text)
        return nullptr;
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (count <= 0)
        return nullptr;
    wchar_t *wide = new wchar_t[count];
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, count) <= 0) {
        delete[] wide;
        return nullptr;
    }
    return wide;
}

// UTF-16 text -> new ANSI (CP_ACP) text, or nullptr when the text is null or cannot be converted.
// Characters the code page lacks become the code page's own default character.
inline char *WideToAnsi(const wchar_t *text)
{
    if (!text)
        return nullptr;
    int count = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return nullptr;
    char *ansi = new char[count];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, count, nullptr, nullptr) <= 0) {
        delete[] ansi;
        return nullptr;
    }
    return ansi;
}

// Both forms of one text for code that needs the wide and the ANSI form side by side (tray-icon
// packets carry ANSI texts, the structures they come from are wide). Only the form this object
// made by conversion is freed; the caller's own text is borrowed and must outlive the object.
class ConvertedText
{
public:
    explicit ConvertedText(const wchar_t *wide)
        : m_wide(const_cast<wchar_t *>(wide)), m_ansi(WideToAnsi(wide)), m_madeWide(false)
    {
    }

    explicit ConvertedText(const char *ansi)
        : m_wide(AnsiToWide(ansi)), m_ansi(const_cast<char *>(ansi)), m_madeWide(true)
    {
    }

    ~ConvertedText()
    {
        if (m_madeWide)
            delete[] m_wide;
        else
            delete[] m_ansi;
    }

    ConvertedText(const ConvertedText &) = delete;
    ConvertedText &operator=(const ConvertedText &) = delete;

    // Either may be null when the source was null or could not be converted.
    const wchar_t *Wide() const { return m_wide; }
    const char *Ansi() const { return m_ansi; }
    // True when the wide form is the converted one (the object was made from ANSI text).
    bool WideWasConverted() const { return m_madeWide; }

private:
    wchar_t *m_wide;
    char *m_ansi;
    bool m_madeWide;
};
