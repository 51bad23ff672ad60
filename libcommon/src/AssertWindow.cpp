#include <libcommon/AssertWindow.h>

#include "ThreadAnsiText.h"
#include <libcommon/WindowUtils.h>

#include <initializer_list>

namespace {

constexpr wchar_t kClassName[] = L"ASSERTWin";
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 20;

// The module this code is linked into (the program, or the plug-in DLL): the class is local to it.
HINSTANCE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

ATOM RegisterAssertClass()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = AssertWindowProc;
    wc.hInstance = OwnModule();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
}

void LayOut(const AssertWindowRecord &record, int width, int height)
{
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(record.continueButton, nullptr, width / 2 - 70, height - 25, 0, 0, flags | SWP_NOSIZE);
    SetWindowPos(record.debugButton, nullptr, width / 2 + 6, height - 25, 0, 0, flags | SWP_NOSIZE);
    SetWindowPos(record.listBox, nullptr, 8, 70, width - 16, height - 101, flags);
    SetWindowPos(record.messageText, nullptr, 8, 8, width - 16, 54, flags);
}

HWND CreateChild(DWORD exStyle, const wchar_t *className, const wchar_t *title, DWORD style,
                 int width, int height, HWND parent, int id)
{
    return CreateWindowExW(exStyle, className, title, WS_CHILD | WS_VISIBLE | style, 0, 0, width,
                           height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           OwnModule(), nullptr);
}

} // namespace

AssertWindowRecord::~AssertWindowRecord()
{
    if (window && IsWindow(window))
        DestroyWindow(window);
    if (font)
        DeleteObject(font);
}

HWND CreateAssertWindow(AssertWindowRecord &record, const char *message)
{
    // Two threads may report at once: the class is registered exactly once.
    static const ATOM registered = RegisterAssertClass();
    (void)registered;
    record.choice = AssertChoiceNone;
    record.done = false;

    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"DEBUG ASSERTION",
                                  WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr, nullptr,
                                  OwnModule(), nullptr);
    if (!window)
        return nullptr;
    record.window = window;
    record.continueButton = CreateChild(0, L"Button", L"Continue", 0, kButtonWidth, kButtonHeight,
                                        window, kAssertContinueId);
    record.debugButton = CreateChild(0, L"Button", L"Debug", 0, kButtonWidth, kButtonHeight, window,
                                     kAssertDebugId);
    // LBS_NOINTEGRALHEIGHT: the list keeps the height the layout gives it instead of shrinking
    // to whole lines, so it ends exactly above the buttons.
    record.listBox = CreateChild(WS_EX_CLIENTEDGE, L"LISTBOX", L"", WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                                 0, 0, window, kAssertListId);
    ThreadAnsiText text(message);
    record.messageText = CreateChild(0, L"STATIC", text.Wide(), 0, 0, 0, window, kAssertTextId);

    CentreWindow(window);

    if (!record.font) {
        record.font = CreateFontW(8, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    }
    for (HWND child : {record.continueButton, record.debugButton, record.listBox, record.messageText})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(record.font), TRUE);

    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record));
    // The children were made before the record was attached, so the sizes sent so far were not
    // applied; and an unchanged window size sends no further WM_SIZE.
    RECT client = {};
    GetClientRect(window, &client);
    LayOut(record, client.right - client.left, client.bottom - client.top);
    ShowWindow(window, SW_HIDE);
    return window;
}

LRESULT CALLBACK AssertWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *record = reinterpret_cast<AssertWindowRecord *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_SIZE:
        if (record)
            LayOut(*record, LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_COMMAND:
        if (record && HIWORD(wParam) == BN_CLICKED) {
            const HWND from = reinterpret_cast<HWND>(lParam);
            if (from && from == record->continueButton)
                record->choice = AssertChoiceContinue;
            else if (from && from == record->debugButton)
                record->choice = AssertChoiceDebug;
            else
                break;
            record->done = true;
            DestroyWindow(window);
            return 0;
        }
        break;
    case WM_DESTROY:
        // Closed some other way (the caption's close button, the owner thread ending): the
        // reporting thread must not wait for an answer from a window that is gone.
        if (record) {
            record->done = true;
            record->window = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
