// The "DEBUG ASSERTION" window of an error report: the message, the call stack in a list box,
// and the buttons Continue and Debug. It belongs to the reporting thread, which runs a local
// message loop until the record is done.
#pragma once

#include <windows.h>

enum AssertChoice { AssertChoiceNone = 0, AssertChoiceContinue = 1, AssertChoiceDebug = 2 };

// One report's window and the user's answer; the window's GWLP_USERDATA points at it, so it must
// outlive the window. Owns the children's font.
struct AssertWindowRecord {
    AssertWindowRecord() = default;
    ~AssertWindowRecord();
    AssertWindowRecord(const AssertWindowRecord &) = delete;
    AssertWindowRecord &operator=(const AssertWindowRecord &) = delete;

    HWND window = nullptr;
    HWND continueButton = nullptr;
    HWND debugButton = nullptr;
    HWND listBox = nullptr;     // call stack lines
    HWND messageText = nullptr; // the composed message
    HFONT font = nullptr;
    int choice = AssertChoiceNone;
    bool done = false;          // answered, or the window is gone
};

// Control ids of the children (WM_COMMAND).
constexpr int kAssertContinueId = 1;
constexpr int kAssertDebugId = 2;
constexpr int kAssertListId = 3;
constexpr int kAssertTextId = 4;

// Creates the window (class "ASSERTWin", title "DEBUG ASSERTION") with the message (ANSI text of
// the thread's code page), centred on the work area and hidden; returns it (also in the record),
// or null when it could not be created.
HWND CreateAssertWindow(AssertWindowRecord &record, const char *message);

LRESULT CALLBACK AssertWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
