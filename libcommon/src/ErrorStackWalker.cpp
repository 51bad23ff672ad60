/*
 * Sends each line of a stack walk to up to three places: the assert window's list box when one
 * exists, a collected text, and the debugger output. The list box copy loses its trailing CR and
 * LF and is converted to wide text before LB_ADDSTRING.
 */
#include <libcommon/ErrorStackWalker.h>

#include <libcommon/AssertWindow.h>

#include "ThreadAnsiText.h"

#include <cstring>

ErrorStackWalker::ErrorStackWalker(int options, AssertWindowRecord *record)
    : StackWalker(options), m_record(record)
{
}

ErrorStackWalker::~ErrorStackWalker() = default;

void ErrorStackWalker::OnOutput(const char *text)
{
    if (!text)
        return;
    if (m_record && m_record->listBox) {
        // A list box line has no line break of its own.
        size_t length = strlen(text);
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
            --length;
        String line = String(text).Substring(0, static_cast<int>(length));
        ThreadAnsiText wide(line.c_str());
        SendMessageW(m_record->listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.Wide()));
    }
    // The collected copy and the debugger output keep the line breaks the walker gave.
    m_collected.Append(String(text));
    OutputDebugStringA(text);
}
