/*
 * Enumerates top-level or child windows and stops at the matchIndex-th one that passes every test
 * in matches. The Search record carries the tests, the countdown and the result through the
 * enumeration callback.
 */
#include "app/credentials/WindowFinder.h"

#include <cwchar>

namespace {

constexpr int kTextChars = 260;

struct Search {
    DWORD processId;
    const wchar_t* className;
    const wchar_t* title;
    LONG styleMask;
    // Counts down from the requested index; the window on which it reaches zero is the result.
    int remaining;
    HWND found;
};

bool matches(HWND window, const Search& search)
{
    if (search.processId) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search.processId)
            return false;
    }
    // A zero or negative mask tests nothing.
    if (search.styleMask > 0 &&
        (GetWindowLongW(window, GWL_STYLE) & search.styleMask) != search.styleMask)
        return false;
    if (search.className) {
        wchar_t name[kTextChars] = {};
        // Class names and titles are read into 260 characters, so a search string longer than 259
        // characters never matches.
        GetClassNameW(window, name, kTextChars);
        if (wcscmp(name, search.className) != 0)
            return false;
    }
    // Last: asking for the text of a window of this process is a message to its thread.
    if (search.title) {
        wchar_t text[kTextChars] = {};
        GetWindowTextW(window, text, kTextChars);
        if (wcscmp(text, search.title) != 0)
            return false;
    }
    return true;
}

BOOL CALLBACK visit(HWND window, LPARAM parameter)
{
    Search& search = *reinterpret_cast<Search*>(parameter);
    if (!matches(window, search))
        return TRUE;
    if (--search.remaining > 0)
        return TRUE;
    search.found = window;
    // FALSE ends the enumeration, and found stays null when no window reaches the count; for
    // matchIndex 3, the third match takes remaining from 1 to 0.
    return FALSE;
}

} // namespace

HWND findWindow(DWORD processId, HWND parent, const wchar_t* className, const wchar_t* title,
                LONG styleMask, int matchIndex)
{
    Search search = {processId, className, title, styleMask, matchIndex > 1 ? matchIndex : 1,
                     nullptr};
    if (parent)
        EnumChildWindows(parent, &visit, reinterpret_cast<LPARAM>(&search));
    else
        EnumWindows(&visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
