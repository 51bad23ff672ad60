// A program with one ordinary top-level window for the shell's tests, in its own process as a
// user's program would be:
//     ShellTestWindow.exe <title> <x> <y> <width> <height> [hang]
// The window's class carries the program's icon (ShellTestWindow.ico). The program ends when its
// window is destroyed. With "hang" it stops handling messages once its window is shown, as a hung
// program does, and marks its window with the property "VekTestHung" then.
//     ShellTestWindow.exe --copydata <window> <dwData> <file>
// sends the file's bytes to the window (a number) as WM_COPYDATA, as Shell_NotifyIcon does, and
// ends with the window's answer as exit code (100 when the message could not be sent).
#include <MessagePump.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int SendCopyData(const wchar_t* window, const wchar_t* kind, const wchar_t* file)
{
    std::vector<unsigned char> bytes;
    if (FILE* in = _wfopen(file, L"rb")) {
        unsigned char buffer[4096];
        size_t read;
        while ((read = fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + read);
        fclose(in);
    }
    COPYDATASTRUCT copyData = {static_cast<ULONG_PTR>(_wtoi(kind)), static_cast<DWORD>(bytes.size()),
                               bytes.empty() ? nullptr : bytes.data()};
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(window, nullptr, 10)));
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copyData), SMTO_NORMAL, 20000,
                             &answer))
        return 100;
    return static_cast<int>(answer);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv && argc == 5 && wcscmp(argv[1], L"--copydata") == 0)
        return SendCopyData(argv[2], argv[3], argv[4]);
    if (!argv || argc < 6)
        return 2;
    const wchar_t* title = argv[1];
    const int x = _wtoi(argv[2]), y = _wtoi(argv[3]), width = _wtoi(argv[4]), height = _wtoi(argv[5]);
    const bool hang = argc > 6 && wcscmp(argv[6], L"hang") == 0;

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"IDI_TESTWINDOW");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"IDI_TESTWINDOW", IMAGE_ICON, 16, 16, 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"ShellTestWindow";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"ShellTestWindow", title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                                  nullptr, instance, nullptr);
    if (!window)
        return 3;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    if (hang) {
        // Shown first, then hung for good; the property tells the test that it now hangs.
        PumpFor(300);
        SetPropW(window, L"VekTestHung", reinterpret_cast<HANDLE>(1));
        Sleep(INFINITE);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
