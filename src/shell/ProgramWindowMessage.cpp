/*
 * Wraps SendMessageTimeoutW, folding its answer into an optional result that is 0 whenever the
 * send failed.
 */
#include "ProgramWindowMessage.h"

bool SendToProgramWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, UINT timeoutMs)
{
    DWORD_PTR answer = 0;
    const LRESULT sent =
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs, &answer);
    if (result)
        *result = sent ? static_cast<LRESULT>(answer) : 0;
    return sent != 0;
}
