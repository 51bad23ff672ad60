// A program with ordinary windows for the hook tests: it creates, moves, resizes, minimizes,
// restores and destroys one window of a given kind, posting a marker to the notify window after
// each step, and exits with kHelperHooked when the hook library was mapped into it.
//
// usage: shellhook_window_helper <notify window, decimal> <scenario>
//   plain | tool | owned | appowned   the steps on one window of that kind
//   synthcreate                        an owned window loses its owner and is sent WM_CREATE
//   probe                              one plain window moved and destroyed, no markers
//   activate                           two windows, then a message loop until the first closes

#include "HookTestProtocol.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

HWND g_notify = nullptr;
HWND g_first = nullptr; // "activate": the window whose key messages are reported

LRESULT CALLBACK HelperWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == g_first) {
        if (message == WM_KEYDOWN)
            PostMessageW(g_notify, kMarkKeyDown, wParam, lParam);
        else if (message == WM_KEYUP)
            PostMessageW(g_notify, kMarkKeyUp, wParam, lParam);
        else if (message == WM_CLOSE) {
            PostQuitMessage(0);
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Lets the window manager side of the display settle: later configure events must not land in
// the next step.
void Pump(DWORD milliseconds = 100)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DWORD passed = GetTickCount() - start;
        if (passed >= milliseconds)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - passed, QS_ALLINPUT);
    }
}

void Mark(int step, HWND window)
{
    PostMessageW(g_notify, kMarkStep, step, reinterpret_cast<LPARAM>(window));
}

HWND Create(DWORD exStyle, DWORD style, HWND owner)
{
    return CreateWindowExW(exStyle, L"VekHookHelper", L"hook helper", style, 100, 100, 300, 200, owner,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

int Verdict()
{
    return GetModuleHandleW(L"VekShellHook64.dll") || GetModuleHandleW(L"VekShellHook32.dll")
               ? kHelperHooked
               : kHelperNotHooked;
}

int RunSteps(const std::wstring& scenario)
{
    const bool owned = scenario == L"owned" || scenario == L"appowned";
    DWORD exStyle = 0;
    if (scenario == L"tool")
        exStyle = WS_EX_TOOLWINDOW;
    else if (scenario == L"appowned")
        exStyle = WS_EX_APPWINDOW;
    // A hidden owner: it must not be reported itself.
    HWND owner = owned ? Create(0, WS_OVERLAPPEDWINDOW, nullptr) : nullptr;
    HWND window = Create(exStyle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, owner);
    if (!window || (owned && !owner))
        return kHelperNoWindow;
    Pump();
    Mark(1, window);
    SetWindowPos(window, nullptr, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    Mark(2, window);
    SetWindowPos(window, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    Mark(3, window);
    ShowWindow(window, SW_MINIMIZE);
    Pump();
    Mark(4, window);
    ShowWindow(window, SW_RESTORE);
    Pump();
    Mark(5, window);
    DestroyWindow(window);
    Pump();
    Mark(6, window);
    if (owner)
        DestroyWindow(owner);
    return Verdict();
}

int RunSynthCreate()
{
    HWND owner = Create(0, WS_OVERLAPPEDWINDOW, nullptr);
    HWND window = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, owner);
    if (!owner || !window)
        return kHelperNoWindow;
    Pump();
    Mark(1, window);
    // Dropping the owner sends the window nothing, so the WM_CREATE below is the first message
    // the hook sees while the window meets the rule.
    SetWindowLongPtrW(window, GWLP_HWNDPARENT, 0);
    CREATESTRUCTW create = {};
    create.hInstance = GetModuleHandleW(nullptr);
    create.hMenu = reinterpret_cast<HMENU>(kSynthMenu);
    create.hwndParent = nullptr;
    create.cy = kSynthCy;
    create.cx = kSynthCx;
    create.y = kSynthY;
    create.x = kSynthX;
    create.style = kSynthStyle;
    create.dwExStyle = kSynthExStyle;
    SendMessageW(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    Mark(2, window);
    DestroyWindow(window);
    Pump();
    Mark(3, window);
    DestroyWindow(owner);
    return Verdict();
}

int RunProbe()
{
    HWND window = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
    if (!window)
        return kHelperNoWindow;
    Pump(20);
    SetWindowPos(window, nullptr, 130, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    DestroyWindow(window);
    Pump(20);
    return Verdict();
}

int RunActivate()
{
    g_first = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
    HWND second = Create(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
    if (!g_first || !second)
        return kHelperNoWindow;
    Pump();
    PostMessageW(g_notify, kMarkWindows, reinterpret_cast<WPARAM>(g_first), reinterpret_cast<LPARAM>(second));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyWindow(second);
    DestroyWindow(g_first);
    return Verdict();
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return kHelperBadUsage;
    g_notify = reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(wcstoul(argv[1], nullptr, 10))));
    const std::wstring scenario = argv[2];
    LocalFree(argv);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = HelperWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"VekHookHelper";
    RegisterClassW(&wc);

    if (scenario == L"plain" || scenario == L"tool" || scenario == L"owned" || scenario == L"appowned")
        return RunSteps(scenario);
    if (scenario == L"synthcreate")
        return RunSynthCreate();
    if (scenario == L"probe")
        return RunProbe();
    if (scenario == L"activate")
        return RunActivate();
    return kHelperBadUsage;
}
